/*
 * Checks the hash table that resizes itself, watching the bucket count and grow_factor as records
 * come and go. An insertion that takes the count past base grow times the factor doubles the
 * factor, and a removal that leaves few enough items lowers it, unless base shrink is 0. The
 * fixture owns the records, and allocation hooks make a chosen allocation fail to show that the
 * table stays usable.
 */
#include "tessik/libtop/dch.h"

#include "tessik/libtop/internal/Allocation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

namespace hooks = tessik::libtop::testing;

struct Record {
    chi_t chi;
};

// A dch of its own header with records keyed 1, 2, 3, ... in insertion order.
class DchTest : public ::testing::Test {
  protected:
    // Resetting the hooks keeps a failure set by one test from reaching later code. The table goes
    // while m_records, which it still links to, is alive.
    void TearDown() override {
        hooks::resetAllocations();
        if (m_dch != nullptr) {
            dch_delete(m_dch);
        }
    }

    void create(uint32_t table, uint32_t grow, uint32_t shrink) {
        m_dch = dch_new(nullptr, table, grow, shrink, ch_direct_hash, ch_direct_key_comp);
        ASSERT_NE(m_dch, nullptr);
    }
    // Keys continue from the size of m_records, with ten times the key as data. Each record has
    // its own allocation, so its chi keeps its address when the vector grows.
    void insert(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            m_records.push_back(std::make_unique<Record>());
            EXPECT_EQ(dch_insert(m_dch, m_records.size(), m_records.size() * 10, &m_records.back()->chi), 0);
        }
    }
    // Every key from first to last is found, and the iteration visits them in order.
    void expectKeys(uintptr_t first, uintptr_t last) {
        ASSERT_EQ(dch_count(m_dch), last - first + 1);
        for (uintptr_t key = first; key <= last; ++key) {
            uintptr_t data = 0;
            EXPECT_EQ(dch_search(m_dch, key, &data), 0) << key;
            EXPECT_EQ(data, key * 10);
        }
        for (uintptr_t key = first; key <= last; ++key) {
            uintptr_t found = 0;
            ASSERT_EQ(dch_get_iterate(m_dch, &found, nullptr), 0);
            EXPECT_EQ(found, key);
        }
    }
    uint32_t buckets() const { return m_dch->ch->table_size; }

    dch_t *m_dch = nullptr;
    std::vector<std::unique_ptr<Record>> m_records;
};

TEST_F(DchTest, GrowsPastItsThresholdAndNeverShrinksWithBaseShrinkZero) {
    create(32, 24, 0);
    // The limit is 24 times the factor: item 25 passes 24 and doubles the buckets, and item 49
    // passes 48.
    insert(24);
    EXPECT_EQ(buckets(), 32u);
    insert(1);
    EXPECT_EQ(buckets(), 64u);
    insert(23);
    EXPECT_EQ(buckets(), 64u);
    insert(1);
    EXPECT_EQ(buckets(), 128u);
    expectKeys(1, 49);
    for (uintptr_t key = 1; key <= 48; ++key) {
        ASSERT_EQ(dch_remove(m_dch, key, nullptr, nullptr, nullptr), 0);
    }
    EXPECT_EQ(buckets(), 128u);
    expectKeys(49, 49);
}

TEST_F(DchTest, ShrinksToTheSmallestFactorThatHoldsTheItems) {
    create(2, 4, 2);
    const struct {
        size_t inserted;
        uint32_t factor;
    } growth[] = {{4, 1}, {1, 2}, {3, 2}, {1, 4}};
    for (const auto &step : growth) {
        insert(step.inserted);
        EXPECT_EQ(m_dch->grow_factor, step.factor) << dch_count(m_dch);
    }
    // The factor after each removal, by the count before it (9 down to 1).
    const uint32_t factors[] = {4, 2, 2, 2, 2, 1, 1, 1, 1};
    uintptr_t key = 9;
    // At factor 4, the removal from nine leaves eight, not below 2 x 4, so nothing changes; the
    // next leaves seven and the factor halves. At factor 2, the removal from four leaves three,
    // below 2 x 2, and gives factor 1.
    for (const uint32_t factor : factors) {
        const uint32_t before = dch_count(m_dch);
        ASSERT_EQ(dch_remove(m_dch, key, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(m_dch->grow_factor, factor) << before;
        EXPECT_EQ(buckets(), 2 * factor);
        if (key > 1) {
            expectKeys(1, key - 1);
        }
        --key;
    }
    EXPECT_EQ(dch_remove_iterate(m_dch, nullptr, nullptr, nullptr), 1);
}

TEST_F(DchTest, ARemovalShrinksFirstEvenForAMissingKey) {
    create(2, 4, 2);
    insert(9);
    ASSERT_EQ(dch_remove(m_dch, 9, nullptr, nullptr, nullptr), 0);
    // The miss still lowers the factor from 4 to 2, though all eight items stay.
    EXPECT_EQ(dch_remove(m_dch, 100, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(m_dch->grow_factor, 2u);
    expectKeys(1, 8);
    // With base shrink 3, no smaller factor holds 4 items below its growth threshold.
    dch_delete(m_dch);
    m_records.clear();
    create(2, 4, 3);
    insert(5);
    ASSERT_EQ(dch_remove(m_dch, 5, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(m_dch->grow_factor, 2u);
    expectKeys(1, 4);
}

TEST_F(DchTest, RemoveIterateKeepsRingOrderAcrossRebuilds) {
    create(1, 2, 1);
    insert(8);
    for (uintptr_t expected = 1; expected <= 8; ++expected) {
        uintptr_t key = 0;
        uintptr_t data = 0;
        chi_t *chi = nullptr;
        ASSERT_EQ(dch_remove_iterate(m_dch, &key, &data, &chi), 0);
        EXPECT_EQ(key, expected);
        EXPECT_EQ(data, expected * 10);
        EXPECT_EQ(chi, &m_records[expected - 1]->chi);
    }
    EXPECT_EQ(m_dch->grow_factor, 1u);
}

TEST_F(DchTest, DuplicatesSurviveARebuildNewestFirst) {
    create(1, 1, 0);
    // Both must leave the table before the body ends, as TearDown deletes the table after these
    // locals are gone.
    Record older = {};
    Record newer = {};
    dch_insert(m_dch, 7, 1, &older.chi);
    dch_insert(m_dch, 7, 2, &newer.chi);
    // With a limit of one item per factor, the third and fifth insertions pass 2 and 4, so both
    // equal keys go through further rebuilds.
    insert(3);
    ASSERT_GT(m_dch->grow_factor, 1u);
    uintptr_t data = 0;
    ASSERT_EQ(dch_remove(m_dch, 7, nullptr, &data, nullptr), 0);
    EXPECT_EQ(data, 2u);
    ASSERT_EQ(dch_remove(m_dch, 7, nullptr, &data, nullptr), 0);
    EXPECT_EQ(data, 1u);
}

TEST_F(DchTest, ClearKeepsTheSize) {
    create(2, 2, 0);
    insert(5);
    const uint32_t size = buckets();
    dch_clear(m_dch);
    EXPECT_EQ(dch_count(m_dch), 0u);
    EXPECT_EQ(buckets(), size);
    EXPECT_EQ(dch_search(m_dch, 1, nullptr), 1);
}

TEST_F(DchTest, WhenMemoryForARebuildRunsOutItKeepsWorkingAtItsSize) {
    create(2, 2, 1);
    insert(2);
    // Counting restarts here and the first allocation after it fails, which is the one for the
    // third insertion's growth.
    hooks::resetAllocations(1);
    insert(2);
    // The third insertion's growth failed; the fourth grew by one factor.
    EXPECT_EQ(m_dch->grow_factor, 2u);
    EXPECT_EQ(hooks::allocationCount(), 2u);
    expectKeys(1, 4);
    ASSERT_EQ(dch_remove(m_dch, 4, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(dch_remove(m_dch, 3, nullptr, nullptr, nullptr), 0);
    hooks::resetAllocations(1);
    ASSERT_EQ(dch_remove(m_dch, 2, nullptr, nullptr, nullptr), 0);
    // One item left is below 1 x 2, so a shrink was tried; its allocation failed, yet the key was
    // removed.
    EXPECT_EQ(m_dch->grow_factor, 2u);
    expectKeys(1, 1);
    ASSERT_EQ(dch_remove(m_dch, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(m_dch->grow_factor, 1u);
}

TEST(Dch, NewFailsCleanlyWhenMemoryRunsOut) {
    // Without a given header there are two allocations, and either one failing must give null.
    for (const uint64_t failing : {1u, 2u}) {
        hooks::resetAllocations(failing);
        EXPECT_EQ(dch_new(nullptr, 8, 4, 0, ch_direct_hash, ch_direct_key_comp), nullptr) << failing;
    }
    dch_t given;
    hooks::resetAllocations(1);
    EXPECT_EQ(dch_new(&given, 8, 4, 0, ch_direct_hash, ch_direct_key_comp), nullptr);
    EXPECT_NE(given.magic, LIBTOP_DCH_MAGIC);
    hooks::resetAllocations();

    ASSERT_EQ(dch_new(&given, 8, 4, 0, ch_direct_hash, ch_direct_key_comp), &given);
    // Zero marks a header that belongs to the caller, so dch_delete scrubs it without freeing it
    // and its magic can still be read.
    EXPECT_EQ(given.malloced, 0u);
    dch_delete(&given);
    EXPECT_EQ(given.magic, 0x5A5A5A5Au);
}

} // namespace
