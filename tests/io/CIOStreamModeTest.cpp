#include "tessik/io/CIOStreamMode.h"

#include <gtest/gtest.h>

#include <fcntl.h>

using tessik::CIOStreamMode;

TEST(IOStreamMode, OpenModeBitsMapToPosixFlags) {
    const struct {
        int openMode;
        int flags;
    } cases[] = {
        {0, O_RDONLY},
        {1, O_RDONLY},
        {2, O_WRONLY},
        {3, O_RDWR},
        {16, O_RDONLY | O_TRUNC},
        {1 | 2 | 32, O_RDWR | O_CREAT},
        {2 | 8, O_WRONLY | O_APPEND},
        {2 | 16 | 32, O_WRONLY | O_TRUNC | O_CREAT},
        {4 | 64 | 128, O_RDONLY},
        {-1, O_RDWR | O_APPEND | O_TRUNC | O_CREAT},
    };
    for (const auto &c : cases) {
        CIOStreamMode mode;
        mode.SetOpenMode(c.openMode);
        EXPECT_EQ(mode.GetOpenMode(), c.openMode);
        EXPECT_EQ(mode.GetPosixOpenMode(), c.flags) << "open mode " << c.openMode;
    }
}

TEST(IOStreamMode, ProtectionPassesThroughAndCopiesAreIndependent) {
    CIOStreamMode mode;
    EXPECT_EQ(mode.GetOpenMode(), 0);
    EXPECT_EQ(mode.GetProtMode(), 0);
    mode.SetProtMode(0755);
    EXPECT_EQ(mode.GetPosixProtMode(), 0755);
    const CIOStreamMode copy = mode;
    mode.SetProtMode(0600);
    EXPECT_EQ(copy.GetProtMode(), 0755);
}
