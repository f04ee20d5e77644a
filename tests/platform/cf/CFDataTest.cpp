#include "platform/cf/CFData.h"
#include "platform/internal/ScopedRef.h"

#include <gtest/gtest.h>

#include <cstring>

using platform::ScopedRef;

TEST(CFData, CopiesItsBytes) {
    UInt8 bytes[] = {'a', 0, 'b'};
    ScopedRef<CFDataRef> data(CFDataCreate(nullptr, bytes, 3));
    bytes[0] = 'z';
    EXPECT_EQ(CFGetTypeID(data.get()), CFDataGetTypeID());
    ASSERT_EQ(CFDataGetLength(data.get()), 3);
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data.get()), "a\0b", 3), 0);

    ScopedRef<CFDataRef> same(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("a\0b"), 3));
    EXPECT_TRUE(CFEqual(data.get(), same.get()));
    ScopedRef<CFDataRef> empty(CFDataCreate(nullptr, nullptr, 0));
    EXPECT_EQ(CFDataGetLength(empty.get()), 0);
    EXPECT_NE(CFDataGetBytePtr(empty.get()), nullptr);
}

TEST(CFData, MadeWithoutACopyReadsTheCallersBytes) {
    UInt8 bytes[] = {'a', 'b'};
    ScopedRef<CFDataRef> data(CFDataCreateWithBytesNoCopy(nullptr, bytes, 2, kCFAllocatorNull));
    EXPECT_EQ(CFDataGetBytePtr(data.get()), bytes);
    EXPECT_EQ(CFDataGetLength(data.get()), 2);
    ScopedRef<CFDataRef> copy(CFDataCreate(nullptr, bytes, 2));
    EXPECT_TRUE(CFEqual(data.get(), copy.get()));
    ScopedRef<CFDataRef> empty(CFDataCreateWithBytesNoCopy(nullptr, nullptr, 0, kCFAllocatorNull));
    EXPECT_EQ(CFDataGetLength(empty.get()), 0);
    EXPECT_NE(CFDataGetBytePtr(empty.get()), nullptr);
}
