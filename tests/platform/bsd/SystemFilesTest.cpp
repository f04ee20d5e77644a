/*
 * Checks reading and listing of system files, the parsing of stat lines and the search for numbers
 * behind a key. Most tests write their own files below a replaceable root, and the functions
 * return 0 or an errno value directly. A hold on a process makes repeated reads of its files give
 * the same answer for as long as the hold lasts.
 */
#include "platform/bsd/SystemFiles.h"

#include "tests/support/SystemRootTest.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::bsd::ProcessStat;

class SystemFilesTest : public tessik::testing::SystemRootTest {};

TEST_F(SystemFilesTest, ReadsBelowTheRootAndReportsErrors) {
    put("/proc/stat", "cpu 1 2 3\n");
    std::string contents;
    EXPECT_EQ(platform::bsd::readSystemFile("/proc/stat", contents), 0);
    EXPECT_EQ(contents, "cpu 1 2 3\n");
    EXPECT_EQ(platform::bsd::readSystemFile("/proc/missing", contents), ENOENT);
    EXPECT_EQ(platform::bsd::readSystemFile("/proc", contents), EISDIR);
    std::vector<std::string> names;
    EXPECT_EQ(platform::bsd::listSystemFolder("/proc", names), 0);
    // The exact comparison also shows that "." and ".." are left out of a listing.
    EXPECT_EQ(names, std::vector<std::string>{"stat"});
    EXPECT_EQ(platform::bsd::listSystemFolder("/sys", names), ENOENT);

    // With the real root, /proc/self/stat must begin with the id of this very process.
    platform::bsd::testing::setSystemRoot("/");
    EXPECT_EQ(platform::bsd::readSystemFile("/proc/self/stat", contents), 0);
    EXPECT_EQ(contents.find(std::to_string(getpid()) + " ("), 0u);
}

TEST_F(SystemFilesTest, AHoldReadsEachFileOnce) {
    put("/proc/42/status", "first");
    put("/proc/42/fd/0", "");
    std::string contents;
    std::vector<std::string> names;
    {
        platform::bsd::ProcessFilesHold hold(42);
        ASSERT_EQ(platform::bsd::readProcessFile(42, "status", contents), 0);
        ASSERT_EQ(platform::bsd::listProcessFolder(42, "fd", names), 0);
        // The failed read is remembered as well: the file written two lines further down stays
        // invisible while the hold lasts.
        EXPECT_EQ(platform::bsd::readProcessFile(42, "io", contents), ENOENT);
        put("/proc/42/status", "second");
        put("/proc/42/io", "now");
        put("/proc/42/fd/1", "");
        // A second hold on the same process joins the first one's answers and doesn't start
        // afresh, so "first" is still read although the file now says "second".
        platform::bsd::ProcessFilesHold sharing(42);
        EXPECT_EQ(platform::bsd::readProcessFile(42, "status", contents), 0);
        EXPECT_EQ(contents, "first");
        EXPECT_EQ(platform::bsd::readProcessFile(42, "io", contents), ENOENT);
        EXPECT_EQ(platform::bsd::listProcessFolder(42, "fd", names), 0);
        EXPECT_EQ(names.size(), 1u);
    }
    // Both holds have ended with the block, so the files are read anew and the changes appear.
    EXPECT_EQ(platform::bsd::readProcessFile(42, "status", contents), 0);
    EXPECT_EQ(contents, "second");
    EXPECT_EQ(platform::bsd::listProcessFolder(42, "fd", names), 0);
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(SystemFilesTest, ParsesStatLines) {
    // The name runs from the first opening to the last closing parenthesis, which gives "a) (b
    // c)". The only fault in this line is the hexadecimal 0x10 in the place of the flags.
    put("/proc/7/stat", "7 (a) (b c)) T 3 4 5 6 7 0x10 11 0 12 0 300 400 0 0 -100 -20 3 0 99 8192 5 rest\n");
    // Process 8 has too few numbers after the state, and process 9 has enough numbers but no
    // parentheses around its name; both give EIO.
    put("/proc/8/stat", "8 (short) S 1 2\n");
    put("/proc/9/stat", "9 no name S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22\n");
    ProcessStat stat;
    ASSERT_EQ(platform::bsd::readProcessStat(7, "stat", stat), EIO) << "flags are decimal";
    // The same line with decimal flags is accepted; the negative priority and nice values and the
    // trailing word do no harm.
    put("/proc/7/stat", "7 (a) (b c)) T 3 4 5 6 7 16 11 0 12 0 300 400 0 0 -100 -20 3 0 99 8192 5 rest\n");
    ASSERT_EQ(platform::bsd::readProcessStat(7, "stat", stat), 0);
    EXPECT_EQ(stat.name, "a) (b c)");
    EXPECT_EQ(stat.state, 'T');
    EXPECT_EQ(stat.parent, 3);
    EXPECT_EQ(stat.group, 4);
    EXPECT_EQ(stat.flags, 16u);
    EXPECT_EQ(stat.minorFaults, 11u);
    EXPECT_EQ(stat.majorFaults, 12u);
    EXPECT_EQ(stat.userTicks, 300u);
    EXPECT_EQ(stat.systemTicks, 400u);
    EXPECT_EQ(stat.threads, 3u);
    EXPECT_EQ(stat.virtualBytes, 8192u);
    EXPECT_EQ(stat.residentPages, 5u);
    EXPECT_EQ(platform::bsd::readProcessStat(8, "stat", stat), EIO);
    EXPECT_EQ(platform::bsd::readProcessStat(9, "stat", stat), EIO);
    EXPECT_EQ(platform::bsd::readProcessStat(10, "stat", stat), ENOENT);
}

TEST(SystemFiles, NumbersAfterKey) {
    const std::string text = "MemTotal:\t 100 kB\nMem: 5\nvoluntary_ctxt_switches:\t7\ncpu  1 2 3\n";
    // Reading stops at the first thing that is no number, so the unit "kB" is dropped.
    EXPECT_EQ(platform::bsd::numbersAfterKey(text, "MemTotal:"), std::vector<uint64_t>{100});
    EXPECT_EQ(platform::bsd::numbersAfterKey(text, "voluntary_ctxt_switches:"), std::vector<uint64_t>{7});
    EXPECT_EQ(platform::bsd::numbersAfterKey(text, "cpu "), (std::vector<uint64_t>{1, 2, 3}));
    // A key that doesn't occur gives an empty list and no error.
    EXPECT_TRUE(platform::bsd::numbersAfterKey(text, "Swap:").empty());
}

} // namespace
