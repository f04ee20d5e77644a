/*
 * Checks the fixed-size hash table and its string and direct hash functions through their C calls.
 * The tests supply the memory: the table sits in a byte buffer, and each item is a chi_t inside a
 * caller's record, which the table links rather than copies. Searches, removals and iteration
 * steps answer 0 for success and 1 for a missing key or an empty table. The tests also pin the
 * order of iteration and of duplicate keys.
 */
#include "tessik/libtop/ch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Record {
    chi_t chi;
    int value;
};

// A ch table in memory of its own.
class Table {
  public:
    // The buffer must be sized for the same bucket count that ch_new gets. Destruction only
    // releases the buffer, without ch_delete, so records declared after the table may go first.
    explicit Table(uint32_t buckets, ch_hash_t *hash = ch_direct_hash, ch_key_comp_t *comp = ch_direct_key_comp)
        : m_memory(CH_TABLE_SIZEOF(buckets)) {
        ch_new(get(), buckets, hash, comp);
    }
    ch_t *get() { return reinterpret_cast<ch_t *>(m_memory.data()); }

  private:
    std::vector<unsigned char> m_memory;
};

// Each step multiplies by 33 and adds the byte, starting at 5381: "abc" gives 177670, then
// 5863208, then 193485963.
TEST(ChHash, StringHash) {
    const struct {
        const char *text;
        uint32_t hash;
    } cases[] = {
        {"", 5381u},
        {"abc", 193485963u},
        // Bytes are signed: 5381 x 33 - 1.
        {"\xff", 177572u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ch_string_hash(uintptr_t(c.text)), c.hash) << c.text;
    }
}

TEST(ChHash, DirectHashStripsTrailingZerosOfTheWholeKey) {
    // Key 0x30 loses its four low zero bits to give 3, and the final shift makes it 1. The last
    // key has 48 zero bits, but the steps take at most 31, leaving 0xABCD << 17, which the final
    // shift turns into 0xABCD << 16.
    const struct {
        uintptr_t key;
        uint32_t hash;
    } cases[] = {
        {0, 0},
        {1, 0},
        {0x10, 0},
        {0x30, 1},
        {0x12345, 0x91a2},
        // Each halving step runs once: 32 zero bits are stripped as 16+8+4+2+1, then one more.
        {uintptr_t(1) << 32, 1},
        // The steps see the high word before the result is cut to 32 bits.
        {(uintptr_t(1) << 32) | 3, 0x80000001u},
        {uintptr_t(0xABCD) << 48, 0xABCD0000u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ch_direct_hash(c.key), c.hash) << std::hex << c.key;
    }
}

TEST(ChHash, ComparisonsAnswerZeroOrOne) {
    char a[] = "name";
    char b[] = "name";
    EXPECT_EQ(ch_string_key_comp(uintptr_t(a), uintptr_t(b)), 1);
    EXPECT_EQ(ch_string_key_comp(uintptr_t(a), uintptr_t("other")), 0);
    EXPECT_EQ(ch_direct_key_comp(7, 7), 1);
    EXPECT_EQ(ch_direct_key_comp(7, 8), 0);
}

TEST(Ch, InsertSearchRemove) {
    Table table(7, ch_string_hash, ch_string_key_comp);
    Record records[3] = {};
    const char *keys[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; ++i) {
        ch_insert(table.get(), uintptr_t(keys[i]), uintptr_t(i + 10), &records[i].chi);
    }
    EXPECT_EQ(ch_count(table.get()), 3u);

    uintptr_t data = 0;
    // A separate copy of the text, so finding it shows that contents are compared.
    char beta[] = "beta";
    EXPECT_EQ(ch_search(table.get(), uintptr_t(beta), &data), 0);
    EXPECT_EQ(data, 11u);
    EXPECT_EQ(ch_search(table.get(), uintptr_t("delta"), &data), 1);
    EXPECT_EQ(ch_search(table.get(), uintptr_t("gamma"), nullptr), 0);

    uintptr_t key = 0;
    chi_t *chi = nullptr;
    EXPECT_EQ(ch_remove(table.get(), uintptr_t(beta), &key, &data, &chi), 0);
    // The key handed back is the pointer stored at insertion, not the equal text passed to the
    // call.
    EXPECT_EQ(key, uintptr_t(keys[1]));
    EXPECT_EQ(data, 11u);
    EXPECT_EQ(chi, &records[1].chi);
    EXPECT_EQ(chi->magic, 0u);
    EXPECT_EQ(ch_count(table.get()), 2u);
    EXPECT_EQ(ch_remove(table.get(), uintptr_t(beta), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ch_search(table.get(), uintptr_t(beta), nullptr), 1);
    EXPECT_EQ(ch_search(table.get(), uintptr_t("alpha"), nullptr), 0);

    ch_clear(table.get());
    EXPECT_EQ(ch_count(table.get()), 0u);
    EXPECT_EQ(ch_search(table.get(), uintptr_t("alpha"), nullptr), 1);
    EXPECT_EQ(ch_get_iterate(table.get(), &key, &data), 1);
}

TEST(Ch, DuplicateKeysNewestFirst) {
    // One bucket: every item shares it, whatever its key.
    Table table(1);
    Record records[4] = {};
    ch_insert(table.get(), 5, 1, &records[0].chi);
    ch_insert(table.get(), 6, 2, &records[1].chi);
    ch_insert(table.get(), 5, 3, &records[2].chi);
    ch_insert(table.get(), 7, 4, &records[3].chi);

    // Key 5 holds data 1 and 3. The newest answers first, and removing it uncovers the older one,
    // while 6 and 7 in the same bucket stay reachable.
    uintptr_t data = 0;
    EXPECT_EQ(ch_search(table.get(), 5, &data), 0);
    EXPECT_EQ(data, 3u);
    EXPECT_EQ(ch_remove(table.get(), 5, nullptr, &data, nullptr), 0);
    EXPECT_EQ(data, 3u);
    EXPECT_EQ(ch_search(table.get(), 5, &data), 0);
    EXPECT_EQ(data, 1u);
    EXPECT_EQ(ch_remove(table.get(), 5, nullptr, &data, nullptr), 0);
    EXPECT_EQ(data, 1u);
    EXPECT_EQ(ch_search(table.get(), 5, nullptr), 1);
    EXPECT_EQ(ch_search(table.get(), 6, nullptr), 0);
    EXPECT_EQ(ch_search(table.get(), 7, nullptr), 0);
}

TEST(Ch, IterationFollowsInsertionOrderAndRestoresItsStart) {
    Table table(3);
    Record records[5] = {};
    const uintptr_t keys[] = {40, 8, 23, 16, 1};
    for (int i = 0; i < 5; ++i) {
        ch_insert(table.get(), keys[i], uintptr_t(i), &records[i].chi);
    }
    // Each call returns the item at the ring's start and moves the start on by one, so five calls
    // bring it back and the second round repeats the first.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5; ++i) {
            uintptr_t key = 0;
            uintptr_t data = 99;
            ASSERT_EQ(ch_get_iterate(table.get(), &key, &data), 0);
            EXPECT_EQ(key, keys[i]);
            EXPECT_EQ(data, uintptr_t(i));
        }
    }
    // Removing from the middle keeps the others' order.
    ASSERT_EQ(ch_remove(table.get(), 23, nullptr, nullptr, nullptr), 0);
    const uintptr_t rest[] = {40, 8, 16, 1};
    for (const uintptr_t expected : rest) {
        uintptr_t key = 0;
        chi_t *chi = nullptr;
        ASSERT_EQ(ch_remove_iterate(table.get(), &key, nullptr, &chi), 0);
        EXPECT_EQ(key, expected);
        EXPECT_EQ(chi->magic, 0u);
    }
    EXPECT_EQ(ch_count(table.get()), 0u);
    EXPECT_EQ(ch_remove_iterate(table.get(), nullptr, nullptr, nullptr), 1);
}

// A match answers 2 instead of 1. The search wants exactly 1 and so misses the item, while the
// removal accepts 2 and unlinks it.
int comparesAsTwo(uintptr_t a, uintptr_t b) { return a == b ? 2 : 0; }

TEST(Ch, SearchStopsOnlyAtExactlyOne) {
    Table table(4, ch_direct_hash, comparesAsTwo);
    Record record = {};
    ch_insert(table.get(), 9, 1, &record.chi);
    EXPECT_EQ(ch_search(table.get(), 9, nullptr), 1);
    EXPECT_EQ(ch_remove(table.get(), 9, nullptr, nullptr, nullptr), 0);
}

TEST(Ch, DeleteScrubsItemsAndTable) {
    std::vector<unsigned char> memory(CH_TABLE_SIZEOF(2));
    ch_t *ch = reinterpret_cast<ch_t *>(memory.data());
    ch_new(ch, 2, ch_direct_hash, ch_direct_key_comp);
    Record records[2] = {};
    records[0].value = 1234;
    ch_insert(ch, 1, 1, &records[0].chi);
    ch_insert(ch, 2, 2, &records[1].chi);
    // Writes to the items still linked as well as to the table, so the records must be alive here.
    // The buffer itself is not freed, which lets its bytes be read below.
    ch_delete(ch);
    for (const Record &record : records) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(&record.chi);
        for (size_t i = 0; i < sizeof(chi_t); ++i) {
            ASSERT_EQ(bytes[i], 0x5A);
        }
    }
    EXPECT_EQ(records[0].value, 1234);
    for (const unsigned char byte : memory) {
        ASSERT_EQ(byte, 0x5A);
    }
}

} // namespace
