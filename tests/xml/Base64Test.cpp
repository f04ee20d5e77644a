#include "tessik/xml/internal/Base64.h"

#include "platform/internal/ScopedRef.h"

#include <gtest/gtest.h>

#include <string>

using platform::ScopedRef;
using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::internal::dataFromBase64EncodedString;
using tessik::internal::dataToBase64EncodedString;

namespace {

std::string encoded(const std::string &bytes) {
    ScopedRef<CFStringRef> text(
        dataToBase64EncodedString(CBufferRef(new CBuffer(bytes.data(), static_cast<int>(bytes.size()), true))));
    return text.get() == nullptr ? "(null)" : CFStringGetCStringPtr(text.get(), kCFStringEncodingUTF8);
}

std::string decoded(const std::u16string &units) {
    ScopedRef<CFStringRef> text(
        CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(units.data()), units.size()));
    CBufferRef bytes = dataFromBase64EncodedString(text.get());
    return std::string(bytes->getBufferPtr(), static_cast<size_t>(bytes->getCapacity()));
}

} // namespace

TEST(Base64, EncodesWithTheStandardAlphabetOnOneLine) {
    EXPECT_EQ(encoded("a"), "YQ==");
    EXPECT_EQ(encoded("ab"), "YWI=");
    EXPECT_EQ(encoded("abc"), "YWJj");
    EXPECT_EQ(encoded(std::string("\xfb\xff\xbf\x00", 4)), "+/+/AA==");
    EXPECT_EQ(encoded(std::string(60, 'x')).size(), 80u);
    EXPECT_EQ(encoded(""), "(null)");
    ScopedRef<CFStringRef> none(dataToBase64EncodedString(CBufferRef(new CBuffer(0, false))));
    EXPECT_EQ(none.get(), nullptr);
}

TEST(Base64, Decodes) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"YQ==", "a"},
        {u" Y Q\n=\t= ", "a"},
        {u"YWI=", "ab"},
        {u"YQ", ""},
        {u"YWJjZA", "abc"},
        {u"", ""},
        {u"+/+/AA==", std::string("\xfb\xff\xbf\x00", 4)},
        {u"Y*W!Jj", "abc"},
        // Units beyond ASCII are skipped, not folded onto Y (0xD9) or '=' (0xBD).
        {u"Y\u00d9WJj", "abc"},
        {u"YWJ\u00bdj", "abc"},
        {u"YWJ\u0159j", "abc"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decoded(c.text), c.bytes);
    }
}
