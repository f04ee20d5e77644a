/*
 * Checks that broken preconditions of both hash tables stop the process with a message naming the
 * source file, a line and the failed condition. Each test lists pairs of message and call, and
 * expectAssertions runs each call in a child process, so one stop does not end the others.
 */
#include "tessik/libtop/dch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

struct Case {
    const char *message;
    std::function<void()> call;
};

// Runs each call in a child that must stop with "FILE:LINE: failed assertion `MESSAGE'".
void expectAssertions(const char *file, const std::vector<Case> &cases) {
    // Each child starts the test program anew and runs the test up to its own call, instead of
    // carrying on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : cases) {
        // The anchor keeps "ch.cpp" from matching inside "dch.cpp". Messages go into the pattern
        // unescaped, so one with brackets or stars would be read as regular expression syntax.
        const std::string pattern = std::string("^") + file + ":[0-9]+: failed assertion `" + c.message + "'\n";
        EXPECT_DEATH(c.call(), pattern) << c.message;
    }
}

// Gives an empty four-bucket table in the caller's buffer. The pointer holds only until the next
// call, which refills that buffer.
ch_t *liveTable(std::vector<unsigned char> &memory) {
    memory.assign(CH_TABLE_SIZEOF(4), 0);
    ch_t *ch = reinterpret_cast<ch_t *>(memory.data());
    ch_new(ch, 4, ch_direct_hash, ch_direct_key_comp);
    return ch;
}

TEST(HashTableDeathTest, ChPreconditions) {
    std::vector<unsigned char> memory;
    expectAssertions(
        "ch.cpp", {
                      {"a_table_size > 0", [&] { ch_new(liveTable(memory), 0, ch_direct_hash, ch_direct_key_comp); }},
                      {"a_hash != NULL", [&] { ch_new(liveTable(memory), 4, nullptr, ch_direct_key_comp); }},
                      {"a_key_comp != NULL", [&] { ch_new(liveTable(memory), 4, ch_direct_hash, nullptr); }},
                      {"a_ch != NULL", [] { ch_new(nullptr, 4, ch_direct_hash, ch_direct_key_comp); }},
                      {"a_ch != NULL", [] { ch_count(nullptr); }},
                      {"a_ch->magic == LIBTOP_CH_MAGIC",
                       [&] {
                           // Deletion overwrites the magic while the buffer stays allocated, so
                           // the search has memory to read and stops on the check.
                           ch_t *ch = liveTable(memory);
                           ch_delete(ch);
                           ch_search(ch, 1, nullptr);
                       }},
                      {"a_chi != NULL", [&] { ch_insert(liveTable(memory), 1, 1, nullptr); }},
                      {"chi->magic == LIBTOP_CHI_MAGIC",
                       [&] {
                           ch_t *ch = liveTable(memory);
                           chi_t item;
                           ch_insert(ch, 1, 1, &item);
                           item.magic = 0;
                           ch_search(ch, 1, nullptr);
                       }},
                      {"a_key != NULL", [] { ch_string_hash(0); }},
                      {"a_k1 != NULL", [] { ch_string_key_comp(0, uintptr_t("")); }},
                      {"a_k2 != NULL", [] { ch_string_key_comp(uintptr_t(""), 0); }},
                  });
}

TEST(HashTableDeathTest, DchPreconditions) {
    // Arguments after the tested one are often wrong too, so the cases also fix the order of the
    // checks: table size, grow, shrink, hash, comparison. Equal grow and shrink, here 2 and 2, are
    // already refused.
    expectAssertions("dch.cpp",
                     {
                         {"a_base_table > 0", [] { dch_new(nullptr, 0, 0, 0, nullptr, nullptr); }},
                         {"a_base_grow > 0", [] { dch_new(nullptr, 1, 0, 0, nullptr, nullptr); }},
                         {"a_base_grow > a_base_shrink", [] { dch_new(nullptr, 1, 2, 2, nullptr, nullptr); }},
                         {"a_hash != NULL", [] { dch_new(nullptr, 1, 2, 1, nullptr, nullptr); }},
                         {"a_key_comp != NULL", [] { dch_new(nullptr, 1, 2, 1, ch_direct_hash, nullptr); }},
                         {"a_dch != NULL", [] { dch_count(nullptr); }},
                         {"a_dch->magic == LIBTOP_DCH_MAGIC",
                          [] {
                              dch_t header;
                              dch_new(&header, 1, 2, 1, ch_direct_hash, ch_direct_key_comp);
                              dch_delete(&header);
                              // The null chi is not what stops this call: the magic check comes
                              // first.
                              dch_insert(&header, 1, 1, nullptr);
                          }},
                     });
}

} // namespace
