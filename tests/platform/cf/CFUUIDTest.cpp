#include "platform/cf/CFUUID.h"
#include "platform/internal/ScopedRef.h"

#include <gtest/gtest.h>

#include <string>

using platform::ScopedRef;

namespace {

std::string newUUIDText() {
    ScopedRef<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
    ScopedRef<CFStringRef> text(CFUUIDCreateString(nullptr, uuid.get()));
    return CFStringGetCStringPtr(text.get(), kCFStringEncodingUTF8);
}

} // namespace

TEST(CFUUID, TextIsTheStandardUpperCaseFormAndNew) {
    const std::string first = newUUIDText();
    ASSERT_EQ(first.size(), 36u);
    for (size_t i = 0; i < first.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(first[i], '-');
        } else {
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(first[i])) && !std::islower(first[i])) << first;
        }
    }
    EXPECT_NE(first, newUUIDText());
}
