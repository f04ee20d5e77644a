#include "platform/cf/CFPropertyList.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/internal/ScopedRef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using Owned = platform::ScopedRef<CFTypeRef>;

Owned parse(const std::string &xml, std::string *error = nullptr) {
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(xml.data()), CFIndex(xml.size()));
    CFStringRef errorString = nullptr;
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, &errorString);
    CFRelease(data);
    EXPECT_EQ(list == nullptr, errorString != nullptr) << xml;
    if (errorString != nullptr) {
        if (error != nullptr) {
            *error = CFStringGetCStringPtr(errorString, kCFStringEncodingUTF8);
        }
        CFRelease(errorString);
    }
    return Owned(list);
}

Owned parseValue(const std::string &value) { return parse("<plist version=\"1.0\">" + value + "</plist>"); }

std::string text(CFTypeRef string) {
    EXPECT_EQ(CFGetTypeID(string), CFStringGetTypeID());
    return CFStringGetCStringPtr(static_cast<CFStringRef>(string), kCFStringEncodingUTF8);
}

CFTypeRef valueFor(CFTypeRef dictionary, const char *key) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFTypeRef value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(dictionary), name);
    CFRelease(name);
    return value;
}

int64_t integerOf(CFTypeRef number) {
    EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
    int64_t value = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &value));
    return value;
}

std::string bytesOf(CFTypeRef data) {
    EXPECT_EQ(CFGetTypeID(data), CFDataGetTypeID());
    auto *of = static_cast<CFDataRef>(data);
    return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(of)), size_t(CFDataGetLength(of)));
}

TEST(CFPropertyList, ReadsEveryTypeOfADocument) {
    const Owned list = parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.invalid/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
    <key>name</key>
    <string>caf&#233; &amp; <![CDATA[<co>]]></string>
    <key>blank</key><string>  </string>
    <key>empty</key><string/>
    <key>count</key><integer> -42 </integer>
    <key>ratio</key><real>2.5e-1</real>
    <key>yes</key><true/>
    <key>no</key><false></false>
    <key>bytes</key><data>
        AAEC
        /w==
    </data>
    <key>when</key><date>2024-02-29T12:34:56Z</date>
    <key>list</key><array><integer>1</integer><array/><dict/></array>
    <key>name</key><string>second</string>
</dict>
</plist>
)");
    ASSERT_NE(list.get(), nullptr);
    ASSERT_EQ(CFGetTypeID(list.get()), CFDictionaryGetTypeID());
    EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(list.get())), 10);
    EXPECT_EQ(text(valueFor(list.get(), "name")), "second");
    EXPECT_EQ(text(valueFor(list.get(), "blank")), "  ");
    EXPECT_EQ(text(valueFor(list.get(), "empty")), "");
    EXPECT_EQ(integerOf(valueFor(list.get(), "count")), -42);
    double ratio = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(valueFor(list.get(), "ratio")), kCFNumberDoubleType, &ratio));
    EXPECT_EQ(ratio, 0.25);
    EXPECT_EQ(valueFor(list.get(), "yes"), kCFBooleanTrue);
    EXPECT_EQ(valueFor(list.get(), "no"), kCFBooleanFalse);
    EXPECT_EQ(bytesOf(valueFor(list.get(), "bytes")), std::string("\x00\x01\x02\xff", 4));
    CFTypeRef when = valueFor(list.get(), "when");
    ASSERT_EQ(CFGetTypeID(when), CFDateGetTypeID());
    // 2024-02-29 is 8459 days after 2001-01-01; then 12:34:56.
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(when)), 8459.0 * 86400 + 45296);
    auto *items = static_cast<CFArrayRef>(valueFor(list.get(), "list"));
    ASSERT_EQ(CFGetTypeID(items), CFArrayGetTypeID());
    ASSERT_EQ(CFArrayGetCount(items), 3);
    EXPECT_EQ(integerOf(CFArrayGetValueAtIndex(items, 0)), 1);
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(CFArrayGetValueAtIndex(items, 1))), 0);
    EXPECT_EQ(CFGetTypeID(CFArrayGetValueAtIndex(items, 2)), CFDictionaryGetTypeID());
}

TEST(CFPropertyList, ScalarsReadToTheirLimits) {
    const struct {
        const char *value;
        const char *expected; // the value's description
    } cases[] = {
        {"<string>caf\xc3\xa9</string>", "caf\xc3\xa9"},
        {"<integer>9223372036854775807</integer>", "9223372036854775807"},
        {"<integer>-9223372036854775808</integer>", "-9223372036854775808"},
        {"<integer>+7</integer>", "7"},
        {"<real>-0.5</real>", "-0.5"},
        {"<real>1e308</real>", "1e+308"},
        {"<real>nan</real>", "nan"},
        {"<real>-infinity</real>", "-inf"},
        {"<data></data>", ""},
        {"<data>QUJD</data>", "ABC"},
        {"<data>QUI=</data>", "AB"},
        {"<date>2001-01-01T00:00:01Z</date>", "1"},
        {"<date>1970-01-01T00:00:00Z</date>", "-978307200"},
        {"<date>2000-02-29T23:59:59Z</date>", "-26438401"},
    };
    for (const auto &c : cases) {
        const Owned value = parseValue(c.value);
        ASSERT_NE(value.get(), nullptr) << c.value;
        std::string description;
        const CFTypeID type = CFGetTypeID(value.get());
        if (type == CFDataGetTypeID()) {
            description = bytesOf(value.get());
        } else if (type == CFDateGetTypeID()) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.0f", CFDateGetAbsoluteTime(static_cast<CFDateRef>(value.get())));
            description = seconds;
        } else {
            description = static_cast<const platform::CFObject *>(value.get())->description();
        }
        EXPECT_EQ(description, c.expected) << c.value;
    }
}

TEST(CFPropertyList, MalformedInputGivesNull) {
    const char *const documents[] = {
        "",
        "not xml",
        "<plist><string>unclosed</plist>",
        "<dict/>",
        "<plist/>",
        "<plist><string/><string/></plist>",
        "<plist>text<string/></plist>",
        "<plist><unknown/></plist>",
        "<plist><key>k</key></plist>",
        "<plist><dict><key>k</key></dict></plist>",
        "<plist><dict><string>k</string><string>v</string></dict></plist>",
        "<plist><dict><key><b/></key><string>v</string></dict></plist>",
        "<plist><array>loose<string/></array></plist>",
        "<plist><array><integer>x</integer></array></plist>",
        "<plist><string><b/></string></plist>",
        "<plist><integer></integer></plist>",
        "<plist><integer>12a</integer></plist>",
        "<plist><integer>1 2</integer></plist>",
        "<plist><integer>0x10</integer></plist>",
        "<plist><integer>9223372036854775808</integer></plist>",
        "<plist><integer>-9223372036854775809</integer></plist>",
        "<plist><integer>--1</integer></plist>",
        "<plist><real></real></plist>",
        "<plist><real>1,5</real></plist>",
        "<plist><real>1.5x</real></plist>",
        "<plist><true>1</true></plist>",
        "<plist><data>QUJ</data></plist>",
        "<plist><data>QU*D</data></plist>",
        "<plist><data>Q===</data></plist>",
        "<plist><data>QQ==QUJD</data></plist>",
        "<plist><date>2023-02-29T00:00:00Z</date></plist>",
        "<plist><date>2024-13-01T00:00:00Z</date></plist>",
        "<plist><date>2024-01-01T24:00:00Z</date></plist>",
        "<plist><date>2024-01-01 00:00:00Z</date></plist>",
        "<plist><date>2024-01-01T00:00:00</date></plist>",
        "<plist><date>2024-1-01T00:00:00Z</date></plist>",
        // An external entity is never loaded.
        "<!DOCTYPE plist [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]><plist><string>&secret;</string></plist>",
    };
    for (const char *document : documents) {
        std::string error;
        EXPECT_EQ(parse(document, &error).get(), nullptr) << document;
        EXPECT_FALSE(error.empty()) << document;
    }
}

TEST(CFPropertyList, NestingIsBounded) {
    auto nested = [](int depth) {
        std::string xml = "<plist>";
        for (int i = 0; i < depth; ++i) {
            xml += i % 2 == 0 ? "<array>" : "<dict><key>k</key>";
        }
        xml += "<true/>";
        for (int i = depth - 1; i >= 0; --i) {
            xml += i % 2 == 0 ? "</array>" : "</dict>";
        }
        return xml + "</plist>";
    };
    EXPECT_NE(parse(nested(kCFPropertyListMaximumDepth)).get(), nullptr);
    std::string error;
    EXPECT_EQ(parse(nested(kCFPropertyListMaximumDepth + 1), &error).get(), nullptr);
    EXPECT_EQ(error, "containers nest too deep");
}

TEST(CFPropertyListDeathTest, NullDataIsFatal) {
    EXPECT_DEATH(CFPropertyListCreateFromXMLData(nullptr, nullptr, kCFPropertyListImmutable, nullptr),
                 "CFPropertyListCreateFromXMLData called with NULL");
}

} // namespace

namespace {

std::string written(CFTypeRef list) {
    platform::ScopedRef<CFDataRef> data(CFPropertyListCreateXMLData(nullptr, list));
    return data.get() == nullptr ? "(null)"
                                 : std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data.get())),
                                               size_t(CFDataGetLength(data.get())));
}

} // namespace

// Every type the reader knows is written so that it reads back equal.
TEST(CFPropertyListWriter, WritesWhatReadsBackEqual) {
    const std::string xml = "<plist version=\"1.0\"><dict>"
                            "<key>text &amp; &lt;more&gt;</key><string>line&#13;\nnext \xC3\xA9</string>"
                            "<key>list</key><array><integer>-9223372036854775808</integer><real>0.1</real>"
                            "<real>-2.5e-300</real><true/><false/><data>AAEC/w==</data>"
                            "<date>2026-12-27T04:13:32Z</date><dict/><array/></array>"
                            "</dict></plist>";
    Owned list = parse(xml);
    ASSERT_NE(list.get(), nullptr);
    const std::string text = written(list.get());
    EXPECT_NE(text.find("<real>0.1</real>"), std::string::npos) << text;
    EXPECT_NE(text.find("&#13;"), std::string::npos) << "a literal CR would read back as LF";
    Owned back = parse(text);
    ASSERT_NE(back.get(), nullptr) << text;
    EXPECT_TRUE(CFEqual(back.get(), list.get())) << text;
}

TEST(CFPropertyListWriter, RefusesWhatTheXMLFormCannotCarry) {
    platform::ScopedRef<CFStringRef> control(CFStringCreateWithCString(nullptr, "bell\a", kCFStringEncodingUTF8));
    EXPECT_EQ(written(control.get()), "(null)");

    platform::ScopedRef<CFMutableDictionaryRef> numberKey(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    const int32_t one = 1;
    platform::ScopedRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
    CFDictionarySetValue(numberKey.get(), number.get(), number.get());
    EXPECT_EQ(written(numberKey.get()), "(null)");

    // An array that holds itself would never end.
    CFMutableArrayRef cycle = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(cycle, cycle);
    EXPECT_EQ(written(cycle), "(null)");
    CFArrayRemoveValueAtIndex(cycle, 0);
    CFRelease(cycle);
}
