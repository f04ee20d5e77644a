// dch: a dynamic chained hash table on ch (ch.h) that doubles its bucket
// count as it fills and halves it back as it empties. Plain C, callable
// from C17 and C++.
//
// A table starts with base_table buckets at growth factor 1. Before an
// insertion that would bring the count above base_grow x factor, it moves
// its items into a table of twice as many buckets; before a removal that
// starts with fewer than base_shrink x factor + 1 items, into the smallest
// power-of-two factor that still holds them below its growth threshold
// (base_shrink 0: it never shrinks). Moving keeps the order of iteration.
// When memory for a rebuild runs out, the table keeps working at its
// current size. Items live inside the callers' records, as with ch: the
// table allocates only its header (when not given one) and its buckets.
//
// Preconditions are checked as for ch ("a_dch != NULL", its magic, and
// those of dch_new); a failed check prints its expression and aborts.
#pragma once

#include "tessik/libtop/ch.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LIBTOP_DCH_MAGIC 0x4327589Eu

typedef struct dch_s dch_t;
struct dch_s {
    uint32_t magic;
    uint32_t malloced; // 1 when dch_new allocated this header
    uint32_t base_table;
    uint32_t base_grow;
    uint32_t base_shrink;
    uint32_t grow_factor; // a power of two, 1 at creation
    ch_hash_t *hash;
    ch_key_comp_t *key_comp;
    ch_t *ch; // base_table x grow_factor buckets
};

// Creates a table in a_dch, or in a header of its own when a_dch is NULL.
// NULL when memory runs out (a given header is then left unusable).
dch_t *dch_new(dch_t *a_dch, uint32_t a_base_table, uint32_t a_base_grow, uint32_t a_base_shrink, ch_hash_t *a_hash,
               ch_key_comp_t *a_key_comp);
// Gives back the buckets and a header of its own (a given header is
// scrubbed with 0x5A). Items still in the table are scrubbed, not freed:
// remove and free them first.
void dch_delete(dch_t *a_dch);
uint32_t dch_count(dch_t *a_dch);
// Grows when needed, then inserts as ch_insert; always 0.
int dch_insert(dch_t *a_dch, uintptr_t a_key, uintptr_t a_data, chi_t *a_chi);
// Shrinks when needed, then removes as ch_remove: 0 removed, 1 not found.
int dch_remove(dch_t *a_dch, uintptr_t a_search_key, uintptr_t *r_key, uintptr_t *r_data, chi_t **r_chi);
// Empties the table; its size stays as it is.
void dch_clear(dch_t *a_dch);
int dch_search(dch_t *a_dch, uintptr_t a_key, uintptr_t *r_data);
int dch_get_iterate(dch_t *a_dch, uintptr_t *r_key, uintptr_t *r_data);
// Shrinks when needed, then removes as ch_remove_iterate.
int dch_remove_iterate(dch_t *a_dch, uintptr_t *r_key, uintptr_t *r_data, chi_t **r_chi);

#ifdef __cplusplus
}
#endif
