#include "platform/cf/CFURLObject.h"

#include "platform/cf/CFString.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Takes a Copy or Create result and gives its text, "(null)" for none.
std::string take(CFStringRef string) {
    if (string == nullptr) {
        return "(null)";
    }
    const std::string text = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    CFRelease(string);
    return text;
}

CFStringRef make(const std::string &text) {
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

CFURLRef urlOf(const std::string &text) {
    CFStringRef string = make(text);
    CFURLRef url = CFURLCreateWithString(nullptr, string, nullptr);
    CFRelease(string);
    return url;
}

CFStringRef keepNone() { return CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8); }

} // namespace

TEST(CFURLObject, SplitsTextIntoItsParts) {
    struct Case {
        const char *text, *scheme, *user, *password, *host;
        int port;
        const char *path, *parameters, *query, *fragment;
    };
    const Case cases[] = {
        {"ftp://us%20er:pa%3Ass@host.example:21/a%20b/c.mov;x=1&y=2?q=%41#frag", "ftp", "us er", "pa:ss",
         "host.example", 21, "/a b/c.mov", "x=1&y=2", "q=A", "frag"},
        {"tcp://10.0.0.1:5000", "tcp", "(null)", "(null)", "10.0.0.1", 5000, "", "(null)", "(null)", "(null)"},
        {"file:///tmp/x;", "file", "(null)", "(null)", "(null)", -1, "/tmp/x", "", "(null)", "(null)"},
        {"http://[::1]:8080/", "http", "(null)", "(null)", "::1", 8080, "/", "(null)", "(null)", "(null)"},
        {"a/b;p?q", "(null)", "(null)", "(null)", "(null)", -1, "a/b", "p", "q", "(null)"},
        {"file:/tmp/one%2Fslash/", "file", "(null)", "(null)", "(null)", -1, "/tmp/one/slash", "(null)", "(null)",
         "(null)"},
        {"mailto:a@b.c", "mailto", "(null)", "(null)", "(null)", -1, "(null)", "(null)", "(null)", "(null)"},
    };
    for (const Case &c : cases) {
        CFURLRef url = urlOf(c.text);
        ASSERT_NE(url, nullptr) << c.text;
        EXPECT_EQ(take(CFURLCopyScheme(url)), c.scheme) << c.text;
        EXPECT_EQ(take(CFURLCopyUserName(url)), c.user) << c.text;
        EXPECT_EQ(take(CFURLCopyPassword(url)), c.password) << c.text;
        EXPECT_EQ(take(CFURLCopyHostName(url)), c.host) << c.text;
        EXPECT_EQ(CFURLGetPortNumber(url), c.port) << c.text;
        EXPECT_EQ(take(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)), c.path) << c.text;
        CFStringRef none = keepNone();
        EXPECT_EQ(take(CFURLCopyParameterString(url, none)), c.parameters) << c.text;
        EXPECT_EQ(take(CFURLCopyQueryString(url, none)), c.query) << c.text;
        EXPECT_EQ(take(CFURLCopyFragment(url, none)), c.fragment) << c.text;
        CFRelease(none);
        EXPECT_EQ(std::string(CFStringGetCStringPtr(CFURLGetString(url), kCFStringEncodingUTF8)), c.text);
        CFRelease(url);
    }
    CFURLRef escaped = urlOf("file:///a;x=%26%41");
    EXPECT_EQ(take(CFURLCopyParameterString(escaped, nullptr)), "x=%26%41");
    CFRelease(escaped);
}

TEST(CFURLObject, RefusesWhatIsNoURLText) {
    for (const char *bad : {"a b", "http://h:x/", "http://h:65536/", "%4", "%GG", "http://[::1/", "/a[1]", "é", "a\"b",
                            "a<b", "", " ", "file:///a\tb", "file:///a\x01"}) {
        EXPECT_EQ(urlOf(bad), nullptr) << bad;
    }
}

TEST(CFURLObject, BytesInAnEncodingAreTheURLsText) {
    struct Case {
        std::string bytes;
        CFStringEncoding encoding;
        const char *text;
    };
    const Case cases[] = {
        {"ftp://u:p@h:21/a%20b", kCFStringEncodingUTF8, "ftp://u:p@h:21/a%20b"},
        {"ftp://h/\xff", kCFStringEncodingUTF8, "(null)"},
        {"ftp://h/a b", kCFStringEncodingUTF8, "(null)"},
        {std::string("\0f\0t\0p\0:\0/\0/\0h\0/\0x", 18), kCFStringEncodingUnicode, "ftp://h/x"},
        {"", kCFStringEncodingUTF8, ""},
    };
    for (const Case &c : cases) {
        CFURLRef url = CFURLCreateAbsoluteURLWithBytes(nullptr, reinterpret_cast<const UInt8 *>(c.bytes.data()),
                                                       CFIndex(c.bytes.size()), c.encoding, nullptr, true);
        EXPECT_EQ(url == nullptr ? "(null)"
                                 : std::string(CFStringGetCStringPtr(CFURLGetString(url), kCFStringEncodingUTF8)),
                  c.text)
            << c.bytes;
        if (url != nullptr) {
            CFRelease(url);
        }
    }
}

TEST(CFURLObject, NamesThatAZeroByteWouldCutShortAreRefused) {
    CFURLRef url = urlOf("http://us%00er:pass@ho%00st/a%00b/c%00d;p=%00");
    EXPECT_EQ(take(CFURLCopyUserName(url)), "(null)");
    EXPECT_EQ(take(CFURLCopyHostName(url)), "(null)");
    EXPECT_EQ(take(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)), "(null)");
    EXPECT_EQ(take(CFURLCopyLastPathComponent(url)), "(null)");
    // Parameters are data, not names: they keep it.
    CFStringRef none = keepNone();
    CFStringRef parameters = CFURLCopyParameterString(url, none);
    EXPECT_EQ(CFStringGetLength(parameters), 3);
    CFRelease(parameters);
    CFRelease(none);
    CFRelease(url);
}

TEST(CFURLObject, EqualityAndHashFollowTheText) {
    CFURLRef a = urlOf("file:///x");
    CFURLRef b = urlOf("file:///x");
    CFURLRef c = urlOf("file:///X");
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_EQ(CFHash(a), CFHash(b));
    EXPECT_FALSE(CFEqual(a, c));
    for (CFURLRef url : {a, b, c}) {
        CFRelease(url);
    }
}

TEST(CFURLObject, ColonSeparatedPaths) {
    struct Case {
        const char *hfs;
        const char *posix;
    };
    const Case cases[] = {
        {"Tessik HD:a:b", "/a/b"},    {"Other:x", "/Volumes/Other/x"},   {"Tessik HD:a::b", "/a/../b"},
        {"Other:", "/Volumes/Other"}, {"Tessik HD:Volumes", "/Volumes"},
    };
    for (const Case &c : cases) {
        CFStringRef path = make(c.hfs);
        CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLHFSPathStyle, false);
        ASSERT_NE(url, nullptr) << c.hfs;
        EXPECT_EQ(take(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)), c.posix) << c.hfs;
        CFRelease(url);
        CFRelease(path);
    }
    // Relative paths are taken from the current folder.
    char folder[4096];
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    CFStringRef relative = make(":sub:file");
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, relative, kCFURLHFSPathStyle, false);
    EXPECT_EQ(take(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)),
              std::string(folder) + (folder[1] == '\0' ? "" : "/") + "sub/file");
    CFRelease(url);
    EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, relative, 2, false), nullptr);
    CFRelease(relative);
}
