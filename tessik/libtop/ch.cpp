/*
 * Threads each inserted item on two circular lists, one of all items and one for its hash bucket,
 * using the same two ring helpers with member pointers that select the links. Lookups walk only
 * the bucket's ring; iteration and deletion follow the ring of all items; removal leaves both. The
 * table must have been set up by ch_new, since the other table calls check its magic first.
 */
#include "tessik/libtop/ch.h"

#include "tessik/libtop/internal/Assert.h"

#include <cstring>
#include <initializer_list>

namespace {

// Filled with this byte, a magic field reads 0x5A5A5A5A, which matches neither magic number, so
// later use of a deleted table or item fails its check.
constexpr int kScrubByte = 0x5A;

void ch_p_check(const ch_t *a_ch) {
    LIBTOP_ASSERT(a_ch != NULL);
    LIBTOP_ASSERT(a_ch->magic == LIBTOP_CH_MAGIC);
}

void ch_p_check_item(const chi_t *chi) {
    LIBTOP_ASSERT(chi != NULL);
    LIBTOP_ASSERT(chi->magic == LIBTOP_CHI_MAGIC);
}

// Puts a_chi before *a_head on the ring that a_head starts (at its tail);
// with a_front it becomes the ring's start.
void ch_p_ring_link(chi_t **a_head, chi_t *a_chi, chi_t *chi_t::*a_next, chi_t *chi_t::*a_prev, bool a_front) {
    chi_t *head = *a_head;
    // A lone item is its own neighbour on both sides, so the ring code needs no null links.
    if (head == nullptr) {
        a_chi->*a_next = a_chi;
        a_chi->*a_prev = a_chi;
        *a_head = a_chi;
        return;
    }
    // The links are the same for both ends of the ring; only the head differs. Adding C to the
    // ring A, B puts it between B and A: read from A the order is A, B, C, and with a_front the
    // head moves to C, giving C, A, B.
    chi_t *tail = head->*a_prev;
    a_chi->*a_next = head;
    a_chi->*a_prev = tail;
    tail->*a_next = a_chi;
    head->*a_prev = a_chi;
    if (a_front) {
        *a_head = a_chi;
    }
}

// Removing the head passes that role to the next item, and removing the last item leaves a null
// head. The item must be on the ring that a_head starts.
void ch_p_ring_unlink(chi_t **a_head, chi_t *a_chi, chi_t *chi_t::*a_next, chi_t *chi_t::*a_prev) {
    chi_t *next = a_chi->*a_next;
    if (next == a_chi) {
        *a_head = nullptr;
    } else {
        chi_t *prev = a_chi->*a_prev;
        prev->*a_next = next;
        next->*a_prev = prev;
        if (*a_head == a_chi) {
            *a_head = next;
        }
    }
    // Leaves the item linked to itself, so it no longer points into the ring.
    a_chi->*a_next = a_chi;
    a_chi->*a_prev = a_chi;
}

// Unlinks a found item and hands back what the caller asked for.
void ch_p_take(ch_t *a_ch, chi_t *a_chi, uintptr_t *r_key, uintptr_t *r_data, chi_t **r_chi) {
    ch_p_ring_unlink(&a_ch->chi_ring, a_chi, &chi_t::ring_next, &chi_t::ring_prev);
    // Uses the bucket number stored at insertion, so the key is not hashed again.
    ch_p_ring_unlink(&a_ch->table[a_chi->slot], a_chi, &chi_t::slot_next, &chi_t::slot_prev);
    a_ch->count--;
    if (r_key != nullptr) {
        *r_key = a_chi->key;
    }
    if (r_data != nullptr) {
        *r_data = a_chi->data;
    }
    if (r_chi != nullptr) {
        // From here the item fails ch_p_check_item until ch_insert gives it its magic again.
        a_chi->magic = 0;
        *r_chi = a_chi;
    }
}

// The first item of a_key's bucket for which the comparison answers
// a_match, or null.
chi_t *ch_p_find(ch_t *a_ch, uintptr_t a_key, bool (*a_match)(int)) {
    chi_t *first = a_ch->table[a_ch->hash(a_key) % a_ch->table_size];
    if (first == nullptr) {
        return nullptr;
    }
    chi_t *chi = first;
    // The ring has no null end; a full round back to the first item means there is no match.
    do {
        ch_p_check_item(chi);
        if (a_match(a_ch->key_comp(a_key, chi->key))) {
            return chi;
        }
        chi = chi->slot_next;
    } while (chi != first);
    return nullptr;
}

} // namespace

extern "C" {

void ch_new(ch_t *a_ch, uint32_t a_table_size, ch_hash_t *a_hash, ch_key_comp_t *a_key_comp) {
    LIBTOP_ASSERT(a_table_size > 0);
    LIBTOP_ASSERT(a_hash != NULL);
    LIBTOP_ASSERT(a_key_comp != NULL);
    LIBTOP_ASSERT(a_ch != NULL);
    // Zeroing makes the ring and every bucket head null, which is how an empty ring is marked.
    std::memset(static_cast<void *>(a_ch), 0, CH_TABLE_SIZEOF(a_table_size));
    // The bucket heads start right behind the header, so the table must not be moved or copied as
    // plain bytes: this pointer would still name the old place.
    a_ch->table = reinterpret_cast<chi_t **>(a_ch + 1);
    a_ch->table_size = a_table_size;
    a_ch->magic = LIBTOP_CH_MAGIC;
    a_ch->hash = a_hash;
    a_ch->key_comp = a_key_comp;
}

void ch_delete(ch_t *a_ch) {
    ch_p_check(a_ch);
    chi_t *chi = a_ch->chi_ring;
    for (uint32_t i = 0; i < a_ch->count; i++) {
        ch_p_check_item(chi);
        // Read before the scrub overwrites the link. The loop runs by count because the ring never
        // ends in null.
        chi_t *next = chi->ring_next;
        std::memset(static_cast<void *>(chi), kScrubByte, sizeof(chi_t));
        chi = next;
    }
    std::memset(static_cast<void *>(a_ch), kScrubByte, CH_TABLE_SIZEOF(a_ch->table_size));
}

uint32_t ch_count(ch_t *a_ch) {
    ch_p_check(a_ch);
    return a_ch->count;
}

void ch_insert(ch_t *a_ch, uintptr_t a_key, uintptr_t a_data, chi_t *a_chi) {
    ch_p_check(a_ch);
    LIBTOP_ASSERT(a_chi != NULL);
    a_chi->magic = LIBTOP_CHI_MAGIC;
    a_chi->key = a_key;
    a_chi->data = a_data;
    a_chi->slot = a_ch->hash(a_key) % a_ch->table_size;
    // The tail of the main ring keeps insertion order, while the front of the bucket makes the
    // newest duplicate the first one found.
    ch_p_ring_link(&a_ch->chi_ring, a_chi, &chi_t::ring_next, &chi_t::ring_prev, false);
    ch_p_ring_link(&a_ch->table[a_chi->slot], a_chi, &chi_t::slot_next, &chi_t::slot_prev, true);
    a_ch->count++;
}

int ch_remove(ch_t *a_ch, uintptr_t a_search_key, uintptr_t *r_key, uintptr_t *r_data, chi_t **r_chi) {
    ch_p_check(a_ch);
    chi_t *chi = ch_p_find(a_ch, a_search_key, [](int comparison) { return comparison != 0; });
    if (chi == nullptr) {
        return 1;
    }
    ch_p_take(a_ch, chi, r_key, r_data, r_chi);
    return 0;
}

void ch_clear(ch_t *a_ch) {
    ch_p_check(a_ch);
    // The size and both functions are read as arguments before ch_new zeroes the header that holds
    // them. Forgotten items keep their old links and magic, which a new ch_insert overwrites.
    ch_new(a_ch, a_ch->table_size, a_ch->hash, a_ch->key_comp);
}

int ch_search(ch_t *a_ch, uintptr_t a_key, uintptr_t *r_data) {
    ch_p_check(a_ch);
    // Only an answer of exactly 1 matches here, while ch_remove accepts any nonzero answer; a
    // comparison that keeps to 0 and 1 makes both find the same item.
    const chi_t *chi = ch_p_find(a_ch, a_key, [](int comparison) { return comparison == 1; });
    if (chi == nullptr) {
        return 1;
    }
    if (r_data != nullptr) {
        *r_data = chi->data;
    }
    return 0;
}

int ch_get_iterate(ch_t *a_ch, uintptr_t *r_key, uintptr_t *r_data) {
    ch_p_check(a_ch);
    chi_t *chi = a_ch->chi_ring;
    if (chi == nullptr) {
        return 1;
    }
    if (r_key != nullptr) {
        *r_key = chi->key;
    }
    if (r_data != nullptr) {
        *r_data = chi->data;
    }
    // An insertion made part way through a round goes before the current start. With A, B, C and
    // one call made, the start is B, and a new D gives B, C, A, D.
    a_ch->chi_ring = chi->ring_next;
    return 0;
}

int ch_remove_iterate(ch_t *a_ch, uintptr_t *r_key, uintptr_t *r_data, chi_t **r_chi) {
    ch_p_check(a_ch);
    chi_t *chi = a_ch->chi_ring;
    if (chi == nullptr) {
        return 1;
    }
    ch_p_check_item(chi);
    ch_p_take(a_ch, chi, r_key, r_data, r_chi);
    return 0;
}

// Starts at 5381 and multiplies by 33 before adding each byte, wrapping at 32 bits: "a" gives 5381
// * 33 + 97 = 177670, and empty text gives 5381. Bytes from 0x80 up count as negative whatever the
// platform's plain char is, so the hash is the same everywhere.
uint32_t ch_string_hash(uintptr_t a_key_value) {
    const char *a_key = reinterpret_cast<const char *>(a_key_value);
    LIBTOP_ASSERT(a_key != NULL);
    uint32_t hash = 5381;
    for (const char *c = a_key; *c != '\0'; c++) {
        hash = hash * 33 + uint32_t(static_cast<signed char>(*c));
    }
    return hash;
}

int ch_string_key_comp(uintptr_t a_k1_value, uintptr_t a_k2_value) {
    const char *a_k1 = reinterpret_cast<const char *>(a_k1_value);
    const char *a_k2 = reinterpret_cast<const char *>(a_k2_value);
    LIBTOP_ASSERT(a_k1 != NULL);
    LIBTOP_ASSERT(a_k2 != NULL);
    // strcmp answers 0 for equal text, so the result is turned round to the table's 1 for equal.
    return std::strcmp(a_k1, a_k2) == 0 ? 1 : 0;
}

uint32_t ch_direct_hash(uintptr_t a_key) {
    uintptr_t key = a_key;
    // Each shift is tried once, largest first, and taken only if it drops nothing but zeros. For
    // 0x5010 only the shift by 4 applies, giving 0x501, and the final shift gives 0x280. Keys such
    // as 6 and 12 both end at 1 and are told apart by the comparison; key 0 gives 0.
    for (const unsigned shift : {16u, 8u, 4u, 2u, 1u}) {
        const uintptr_t low = (uintptr_t(1) << shift) - 1;
        if ((key & low) == 0) {
            key >>= shift;
        }
    }
    return uint32_t(key >> 1);
}

int ch_direct_key_comp(uintptr_t a_k1, uintptr_t a_k2) { return a_k1 == a_k2 ? 1 : 0; }

} // extern "C"
