/*
 * Checks that CSTR turns C text, string references, platform strings, framework strings and
 * handles into string references that do not depend on their source. A null source gives a null
 * reference, while an empty handle gives an empty string, so callers can tell the two apart.
 */
#include "tessik/base/CSTR.h"

#include "platform/objc/NSString.h"

#include <gtest/gtest.h>

#include <cstring>

using tessik::CSTR;
using tessik::CStringRef;

TEST(CSTR, EveryFactoryCopiesItsTextOrGivesNull) {
    EXPECT_TRUE(CSTR(static_cast<const char *>(nullptr)).isNull());
    EXPECT_TRUE(CSTR(CStringRef()).isNull());
    EXPECT_TRUE(CSTR(CFStringRef(nullptr)).isNull());
    EXPECT_TRUE(CSTR(static_cast<NSString *>(nullptr)).isNull());

    const CStringRef literal = CSTR("caf\x8e");
    EXPECT_STREQ(literal->getUTF8Ptr(), "caf\xc3\xa9") << "C text is read as Mac Roman";
    const CStringRef copy = CSTR(literal);
    EXPECT_NE(copy.get(), literal.get());
    EXPECT_TRUE(*copy == *literal);

    CFStringRef platform = CFStringCreateWithCString(nullptr, "platform", kCFStringEncodingUTF8);
    const CStringRef fromPlatform = CSTR(platform);
    EXPECT_STREQ(fromPlatform->getCharPtr(), "platform");
    CFRelease(platform);
    EXPECT_STREQ(fromPlatform->getCharPtr(), "platform") << "the string holds its own reference";

    NSString *object = NSString::stringWithCString("object");
    const CStringRef fromObject = CSTR(object);
    // This gives up the test's own reference to the source, and the text must still be readable
    // afterwards.
    object->release();
    EXPECT_STREQ(fromObject->getCharPtr(), "object");
}

TEST(CSTR, FromHandlesInTheSystemEncoding) {
    EXPECT_TRUE(CSTR(Handle(nullptr)).isNull());
    Handle empty = NewHandle(0);
    const CStringRef emptyText = CSTR(empty);
    ASSERT_FALSE(emptyText.isNull());
    EXPECT_EQ(emptyText->getLength(), 0);
    DisposeHandle(empty);

    Handle bytes = NewHandle(6);
    // The zero byte sits at index 4, so the z after it must not show up in the text.
    std::memcpy(*bytes, "caf\x8e\0z", 6);
    EXPECT_STREQ(CSTR(bytes)->getUTF8Ptr(), "caf\xc3\xa9") << "Mac Roman, ended by the zero byte";
    // Cutting the handle to three bytes removes the zero byte, so the handle's size has to bound
    // the read.
    SetHandleSize(bytes, 3);
    EXPECT_STREQ(CSTR(bytes)->getCharPtr(), "caf") << "no terminator in the handle";
    DisposeHandle(bytes);
}
