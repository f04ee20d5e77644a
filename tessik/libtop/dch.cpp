/*
 * Keeps a ch table behind one pointer and swaps in a larger or smaller one as the item count
 * crosses thresholds that scale with grow_factor. Insertions pass through dch_p_grow and removals
 * through dch_p_shrink before they touch the table, and both leave the resizing to dch_p_rebuild.
 * A resize replaces a_dch->ch, so that pointer must be read again after either step.
 */
#include "tessik/libtop/dch.h"

#include "tessik/libtop/internal/Allocation.h"
#include "tessik/libtop/internal/Assert.h"

#include <cstring>

namespace {

using tessik::libtop::allocate;
using tessik::libtop::release;

void dch_p_check(const dch_t *a_dch) {
    LIBTOP_ASSERT(a_dch != NULL);
    LIBTOP_ASSERT(a_dch->magic == LIBTOP_DCH_MAGIC);
}

// A new empty ch with base_table x a_factor buckets, or null when memory
// runs out or the bucket count does not fit 32 bits.
ch_t *dch_p_new_table(const dch_t *a_dch, uint64_t a_factor) {
    // The product is taken in 64 bits so that it can be compared before it is narrowed:
    // 3,000,000,000 buckets x 2 gives 6,000,000,000, which is refused instead of wrapping.
    const uint64_t buckets = uint64_t(a_dch->base_table) * a_factor;
    if (buckets > UINT32_MAX) {
        return nullptr;
    }
    ch_t *ch = static_cast<ch_t *>(allocate(CH_TABLE_SIZEOF(buckets)));
    if (ch != nullptr) {
        ch_new(ch, uint32_t(buckets), a_dch->hash, a_dch->key_comp);
    }
    return ch;
}

// Moves every item, in ring order, into a table of a_factor x base_table
// buckets; keeps the current table when memory runs out.
void dch_p_rebuild(dch_t *a_dch, uint32_t a_factor) {
    ch_t *table = dch_p_new_table(a_dch, a_factor);
    if (table == nullptr) {
        return;
    }
    uintptr_t key = 0;
    uintptr_t data = 0;
    chi_t *chi = nullptr;
    while (ch_remove_iterate(a_dch->ch, &key, &data, &chi) == 0) {
        // Each item takes its own chi along, so once the new table exists the move needs no
        // further allocate call.
        ch_insert(table, key, data, chi);
    }
    ch_delete(a_dch->ch);
    release(a_dch->ch);
    a_dch->ch = table;
    a_dch->grow_factor = a_factor;
}

void dch_p_grow(dch_t *a_dch) {
    const uint64_t count = ch_count(a_dch->ch);
    // With base_grow 8 and factor 1 the eighth item still fits (7 + 1 <= 8) and the ninth doubles
    // the table. The second test keeps the doubled factor within 32 bits.
    if (count + 1 <= uint64_t(a_dch->base_grow) * a_dch->grow_factor || a_dch->grow_factor > UINT32_MAX / 2) {
        return;
    }
    dch_p_rebuild(a_dch, a_dch->grow_factor * 2);
}

void dch_p_shrink(dch_t *a_dch) {
    // Unsigned, so that an empty table never shrinks.
    const uint32_t remaining = ch_count(a_dch->ch) - 1;
    const uint32_t factor = a_dch->grow_factor;
    if (remaining >= uint64_t(a_dch->base_shrink) * factor || factor < 2) {
        return;
    }
    // Goes straight to the smallest factor that fits. With base_grow 8, base_shrink 2, factor 8
    // and 16 items, remaining is 15, below 2 x 8; p = 1 gives 8, too few, p = 2 gives 16, so the
    // factor drops from 8 to 2. When no smaller p fits, the table stays as it is.
    for (uint32_t p = 1; p < factor; p *= 2) {
        if (uint64_t(p) * a_dch->base_grow > remaining) {
            dch_p_rebuild(a_dch, p);
            return;
        }
    }
}

} // namespace

extern "C" {

dch_t *dch_new(dch_t *a_dch, uint32_t a_base_table, uint32_t a_base_grow, uint32_t a_base_shrink, ch_hash_t *a_hash,
               ch_key_comp_t *a_key_comp) {
    LIBTOP_ASSERT(a_base_table > 0);
    LIBTOP_ASSERT(a_base_grow > 0);
    LIBTOP_ASSERT(a_base_grow > a_base_shrink);
    LIBTOP_ASSERT(a_hash != NULL);
    LIBTOP_ASSERT(a_key_comp != NULL);
    dch_t *dch = a_dch != nullptr ? a_dch : static_cast<dch_t *>(allocate(sizeof(dch_t)));
    if (dch == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<void *>(dch), 0, sizeof(dch_t));
    dch->malloced = a_dch == nullptr ? 1 : 0;
    dch->base_table = a_base_table;
    dch->base_grow = a_base_grow;
    dch->base_shrink = a_base_shrink;
    dch->grow_factor = 1;
    dch->hash = a_hash;
    dch->key_comp = a_key_comp;
    dch->ch = dch_p_new_table(dch, 1);
    if (dch->ch == nullptr) {
        if (dch->malloced != 0) {
            release(dch);
        }
        return nullptr;
    }
    // Set last, so that a given header whose table could not be made does not pass dch_p_check.
    dch->magic = LIBTOP_DCH_MAGIC;
    return dch;
}

void dch_delete(dch_t *a_dch) {
    dch_p_check(a_dch);
    ch_delete(a_dch->ch);
    release(a_dch->ch);
    if (a_dch->malloced != 0) {
        release(a_dch);
    } else {
        // This overwrites the magic too, so a later call with the same header fails dch_p_check.
        std::memset(static_cast<void *>(a_dch), 0x5A, sizeof(dch_t));
    }
}

uint32_t dch_count(dch_t *a_dch) {
    dch_p_check(a_dch);
    return ch_count(a_dch->ch);
}

int dch_insert(dch_t *a_dch, uintptr_t a_key, uintptr_t a_data, chi_t *a_chi) {
    dch_p_check(a_dch);
    dch_p_grow(a_dch);
    ch_insert(a_dch->ch, a_key, a_data, a_chi);
    return 0;
}

int dch_remove(dch_t *a_dch, uintptr_t a_search_key, uintptr_t *r_key, uintptr_t *r_data, chi_t **r_chi) {
    dch_p_check(a_dch);
    // Runs before the search, so even a key that is not found can shrink the table.
    dch_p_shrink(a_dch);
    return ch_remove(a_dch->ch, a_search_key, r_key, r_data, r_chi);
}

void dch_clear(dch_t *a_dch) {
    dch_p_check(a_dch);
    ch_clear(a_dch->ch);
}

int dch_search(dch_t *a_dch, uintptr_t a_key, uintptr_t *r_data) {
    dch_p_check(a_dch);
    return ch_search(a_dch->ch, a_key, r_data);
}

int dch_get_iterate(dch_t *a_dch, uintptr_t *r_key, uintptr_t *r_data) {
    dch_p_check(a_dch);
    return ch_get_iterate(a_dch->ch, r_key, r_data);
}

int dch_remove_iterate(dch_t *a_dch, uintptr_t *r_key, uintptr_t *r_data, chi_t **r_chi) {
    dch_p_check(a_dch);
    dch_p_shrink(a_dch);
    return ch_remove_iterate(a_dch->ch, r_key, r_data, r_chi);
}

} // extern "C"
