// ch: a fixed-size chained hash table whose items live inside the callers'
// own records. Plain C, callable from C17 and C++.
//
// The caller provides the table's memory, CH_TABLE_SIZEOF(table_size)
// bytes, and one chi_t at the start of each record it inserts; the table
// only links them and allocates nothing. Keys and data are words: a direct
// value, or the address of NUL-terminated text with the string hash and
// comparison. Items keep insertion order on one ring of all items; within a
// bucket the newest comes first, so a duplicate key finds its newest item.
//
// A hash maps a key to 32 bits. A key comparison answers exactly 1 when two
// keys are equal and 0 when they are not.
//
// Every call checks that the table (and each item it meets) carries its
// magic number; a null or stale table or item, or a null argument where one
// is required, prints "FILE:LINE: failed assertion `EXPRESSION'" on the
// standard error and aborts. Callers serialise access to each table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LIBTOP_CH_MAGIC 0x574936AFu
#define LIBTOP_CHI_MAGIC 0xABDCEE0Eu

typedef uint32_t ch_hash_t(uintptr_t a_key);
typedef int ch_key_comp_t(uintptr_t a_k1, uintptr_t a_k2);

typedef struct chi_s chi_t;
struct chi_s {
    uint32_t magic; // LIBTOP_CHI_MAGIC while in a table; 0 once handed back by a removal.
    uintptr_t key;
    uintptr_t data;
    chi_t *ring_next;
    chi_t *ring_prev;
    chi_t *slot_next;
    chi_t *slot_prev;
    uint32_t slot;
};

typedef struct ch_s ch_t;
struct ch_s {
    uint32_t magic;
    chi_t *chi_ring; // first item of the ring of all items, or NULL
    uint32_t count;
    uint32_t table_size;
    ch_hash_t *hash;
    ch_key_comp_t *key_comp;
    chi_t **table; // the table_size bucket heads that follow the header
};

// Bytes of caller memory for a table of a_table_size buckets.
#define CH_TABLE_SIZEOF(a_table_size) (sizeof(ch_t) + (size_t)(a_table_size) * sizeof(chi_t *))

// Creates an empty table in a_ch, which holds CH_TABLE_SIZEOF(a_table_size) bytes.
void ch_new(ch_t *a_ch, uint32_t a_table_size, ch_hash_t *a_hash, ch_key_comp_t *a_key_comp);
// Scrubs every item's chi_t, then the table, with the byte 0x5A; frees nothing.
void ch_delete(ch_t *a_ch);
uint32_t ch_count(ch_t *a_ch);
// Links a_chi with its key and data; duplicate keys are allowed.
void ch_insert(ch_t *a_ch, uintptr_t a_key, uintptr_t a_data, chi_t *a_chi);
// Unlinks the newest item whose key compares equal to a_search_key and
// stores its key, data and item (the item's magic then 0) where asked.
// 0 when removed, 1 when no item has the key.
int ch_remove(ch_t *a_ch, uintptr_t a_search_key, uintptr_t *r_key, uintptr_t *r_data, chi_t **r_chi);
// Empties the table; the items are forgotten, not touched.
void ch_clear(ch_t *a_ch);
// Stores the data of the newest item with the key; 0 when found, 1 when not.
int ch_search(ch_t *a_ch, uintptr_t a_key, uintptr_t *r_data);
// Stores the ring's first item's key and data and moves the ring's start to
// the next item: ch_count calls visit every item once, in insertion order,
// and leave the start where it was. 1 for an empty table.
int ch_get_iterate(ch_t *a_ch, uintptr_t *r_key, uintptr_t *r_data);
// Removes the ring's first item as ch_remove would; 1 for an empty table.
int ch_remove_iterate(ch_t *a_ch, uintptr_t *r_key, uintptr_t *r_data, chi_t **r_chi);

// Keys that are the addresses of NUL-terminated text.
uint32_t ch_string_hash(uintptr_t a_key);
int ch_string_key_comp(uintptr_t a_k1, uintptr_t a_k2);
// Keys that are plain values: the hash drops the key's trailing zero bits
// in halving steps, then one bit more, and keeps the low 32 bits.
uint32_t ch_direct_hash(uintptr_t a_key);
int ch_direct_key_comp(uintptr_t a_k1, uintptr_t a_k2);

#ifdef __cplusplus
}
#endif
