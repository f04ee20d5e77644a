/*
 * Checks the handle calls together with the status that MemError keeps for the latest one. Sizes
 * go up, down and to zero, and bad arguments must set a status without changing the handle.
 */
#include "platform/toolbox/MacMemory.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MacMemory, EmptyHandleIsValid) {
    Handle handle = NewHandle(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(MemError(), noErr);
    // A handle of size 0 still points to a non-null block, so null remains the sign of failure.
    EXPECT_NE(*handle, nullptr);
    EXPECT_EQ(GetHandleSize(handle), 0);
    SetHandleSize(handle, 3);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(handle), 3);
    DisposeHandle(handle);
    EXPECT_EQ(MemError(), noErr);
}

TEST(MacMemory, ResizingKeepsTheBytesThatFit) {
    Handle handle = NewHandle(6);
    ASSERT_NE(handle, nullptr);
    std::memcpy(*handle, "abcdef", 6);

    // Growing may move the block, so the bytes are read through *handle again and not through a
    // saved pointer.
    SetHandleSize(handle, 4096);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(handle), 4096);
    EXPECT_EQ(std::memcmp(*handle, "abcdef", 6), 0);

    SetHandleSize(handle, 2);
    EXPECT_EQ(GetHandleSize(handle), 2);
    EXPECT_EQ(std::memcmp(*handle, "ab", 2), 0);

    SetHandleSize(handle, 0);
    EXPECT_EQ(GetHandleSize(handle), 0);
    EXPECT_NE(*handle, nullptr);
    DisposeHandle(handle);
}

TEST(MacMemory, BadArgumentsReportTheirStatusAndChangeNothing) {
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(MemError(), memSCErr);

    Handle handle = NewHandle(5);
    ASSERT_NE(handle, nullptr);
    SetHandleSize(handle, -1);
    EXPECT_EQ(MemError(), memSCErr);
    // The refused resize leaves the handle usable at its old size of 5.
    EXPECT_EQ(GetHandleSize(handle), 5);
    DisposeHandle(handle);

    EXPECT_EQ(GetHandleSize(nullptr), 0);
    EXPECT_EQ(MemError(), nilHandleErr);
    SetHandleSize(nullptr, 1);
    EXPECT_EQ(MemError(), nilHandleErr);
    DisposeHandle(nullptr);
    EXPECT_EQ(MemError(), nilHandleErr);
}
