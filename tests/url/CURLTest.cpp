#include "tessik/url/CURL.h"

#include "platform/toolbox/FSRef.h"
#include "tessik/base/CSTR.h"
#include "tests/support/Exceptions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

using tessik::testing::thrown;

using tessik::CSTR;
using tessik::CStringRef;

namespace {

CURLRef url(const char *text) { return new CURL(CSTR(text)); }

std::string text(const CStringRef &string) { return string.isNull() ? "(null)" : string->getUTF8Ptr(); }

CStringRef utf8(const std::string &text) { return new tessik::CString(text.c_str(), kCFStringEncodingUTF8); }

const std::string kBullets = "\u2022\u2022\u2022\u2022\u2022\u2022";

} // namespace

TEST(CURL, ParametersAreFoundByWholeName) {
    for (const char *text :
         {"mediaserver:///Volumes/A/clip.mov;appSignature=abcd&itemname=Opening&in=10&out=20",
          "mediaserver:///Volumes/A/clip.mov;appSignature=abcd%26itemname=Opening%26in=10%26out=20"}) {
        const CURLRef clip = url(text);
        EXPECT_EQ(::text(clip->getParameterValue(CSTR("in"))), "10") << text;
        EXPECT_EQ(::text(clip->getParameterValue(CSTR("out"))), "20");
        EXPECT_EQ(::text(clip->getParameterValue(CSTR("itemname"))), "Opening");
        EXPECT_EQ(::text(clip->getParameterValue(CSTR("appSignature"))), "abcd");
        EXPECT_TRUE(clip->getParameterValue(CSTR("IN")).isNull());
        EXPECT_TRUE(clip->getParameterValue(CSTR("missing")).isNull());
        EXPECT_EQ(::text(clip->getParameterString()), "appSignature=abcd&itemname=Opening&in=10&out=20");
    }
    // The first of two pairs with one name counts; an empty value is a value.
    const CURLRef twice = url("file:///x;a=1&a=2&e=");
    EXPECT_EQ(text(twice->getParameterValue(CSTR("a"))), "1");
    EXPECT_EQ(text(twice->getParameterValue(CSTR("e"))), "");
}

TEST(CURL, ParameterErrors) {
    const CURLRef plain = url("file:///tmp/x");
    EXPECT_TRUE(plain->getParameterString().isNull());
    EXPECT_EQ(thrown([&] { plain->getParameterValue(CSTR("a")); }), "0x01000000 Parameter a does not existThrowing");
    EXPECT_TRUE(url("file:///tmp/x;")->getParameterString().isNull());

    const CURLRef flag = url("ftp://user:secret@host/x;flag&a=1");
    EXPECT_EQ(thrown([&] { flag->getParameterValue(CSTR("flag")); }),
              "0x01000000 Paramter flag does not exist in URL ftp://user:" + kBullets + "@host/xThrowing");
    EXPECT_EQ(thrown([&] { plain->getParameterValue(CStringRef()); }), "0x02000000 Error: this is null!");
}

TEST(CURL, SettingParametersKeepsTheirOrder) {
    const CURLRef file = url("file:///tmp/x");
    testing::internal::CaptureStderr();
    file->setParameterValue(CSTR("a"), CSTR("1"));
    EXPECT_EQ(text(file->getString(false)), "file:///tmp/x;a=1");
    file->setParameterValue(CSTR("b"), CSTR("2"));
    EXPECT_EQ(text(file->getString(false)), "file:///tmp/x;a=1%26b=2");
    EXPECT_EQ(text(file->getParameterValue(CSTR("b"))), "2");
    file->setParameterValue(CSTR("a"), CSTR("3"));
    EXPECT_EQ(text(file->getString(false)), "file:///tmp/x;a=3%26b=2");
    // Only adding the first parameter echoes the URL.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "file:///tmp/x;a=1\n");
}

TEST(CURL, ParameterValuesRoundTripThroughEscapes) {
    const CURLRef file = url("file:///tmp/x");
    testing::internal::CaptureStderr();
    file->setParameterValue(CSTR("name"), utf8("a b"));
    file->setParameterValue(CSTR("share"), utf8("100%"));
    file->setParameterValue(CSTR("odd"), utf8("?;<>\"'#/é"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(text(file->getString(false)),
              "file:///tmp/x;name=a%20b%26share=100%25%26odd=%3F%3B%3C%3E%22%27%23/%C3%A9");
    EXPECT_EQ(text(file->getParameterValue(CSTR("name"))), "a b");
    EXPECT_EQ(text(file->getParameterValue(CSTR("share"))), "100%");
    EXPECT_EQ(text(file->getParameterValue(CSTR("odd"))), "?;<>\"'#/é");
}

TEST(CURL, ParameterValuesKeepEveryCharacter) {
    const CURLRef file = url("file:///x;a=1%002&b=3");
    const CStringRef value = file->getParameterValue(CSTR("a"));
    ASSERT_EQ(value->getLength(), 3);
    EXPECT_EQ((*value)[1], 0);
    testing::internal::CaptureStderr();
    file->setParameterValue(CSTR("b"), CSTR("4"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(text(file->getString(false)), "file:///x;a=1%002%26b=4");
}

TEST(CURL, SettingAParameterGoesBeforeTheQueryAndKeepsThePath) {
    const CURLRef web = url("http://host/a%2Fb/c%3Bd.mov?q=1#top");
    testing::internal::CaptureStderr();
    web->setParameterValue(CSTR("a"), CSTR("1"));
    EXPECT_EQ(text(web->getString(false)), "http://host/a%2Fb/c%3Bd.mov;a=1?q=1#top");
    web->setParameterValue(CSTR("b"), CSTR("2"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(text(web->getString(false)), "http://host/a%2Fb/c%3Bd.mov;a=1%26b=2?q=1#top");
    EXPECT_EQ(text(web->getFileSystemPath(CURL::kPOSIXPathStyle)), "/a/b/c;d.mov");
}

TEST(CURL, RefusedParametersChangeNothing) {
    const CURLRef file = url("file:///x;a=1");
    const char *const kSeparator = "0x01000000 parameter %s or its value holds a separator ('&' or '=')";
    EXPECT_EQ(thrown([&] { file->setParameterValue(CSTR("a=b"), CSTR("1")); }),
              std::string(kSeparator).replace(std::string(kSeparator).find("%s"), 2, "a=b"));
    EXPECT_EQ(thrown([&] { file->setParameterValue(CSTR("c"), CSTR("x&y")); }),
              std::string(kSeparator).replace(std::string(kSeparator).find("%s"), 2, "c"));
    EXPECT_EQ(thrown([&] { url("mailto:a@b.c")->setParameterValue(CSTR("c"), CSTR("1")); }),
              "0x01000000 parameter c cannot be set in a URL without path");
    // Escapes that are no UTF-8 cannot be read back, so nothing is rebuilt.
    const CURLRef broken = url("file:///x;a=%FF");
    EXPECT_EQ(thrown([&] { broken->setParameterValue(CSTR("a"), CSTR("2")); }), "0x02000000 Error: m_str is null!");
    EXPECT_EQ(text(broken->getString(false)), "file:///x;a=%FF");
    EXPECT_EQ(text(file->getString(false)), "file:///x;a=1");
}

TEST(CURL, CopiesShareTextButNotLaterParameters) {
    const CURLRef first = url("file:///tmp/x");
    const CURLRef copy = new CURL(*first);
    EXPECT_TRUE(*copy == *first);
    testing::internal::CaptureStderr();
    copy->setParameterValue(CSTR("a"), CSTR("1"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(text(first->getString(false)), "file:///tmp/x");
    EXPECT_FALSE(*copy == *first);
}

TEST(CURL, MaskedTextHidesThePassword) {
    const char *full = "ftp://user:secret@host:21/dir/clip.mov;a=1?q=2#f";
    const CURLRef withPassword = url(full);
    EXPECT_EQ(text(withPassword->getString(true)), "ftp://user:" + kBullets + "@host/dir/clip.mov");
    EXPECT_EQ(text(withPassword->getString(false)), full);
    EXPECT_EQ(text(withPassword->getPassword()), "secret");
    EXPECT_EQ(text(withPassword->getUsername()), "user");

    const CURLRef noUser = url("ftp://:secret@host/x");
    EXPECT_TRUE(noUser->getUsername().isNull());
    EXPECT_EQ(text(noUser->getString(true)), "ftp://:" + kBullets + "@host/x");

    for (const char *plain : {"ftp://user@host/x", "file:///tmp/a%20b"}) {
        EXPECT_EQ(text(url(plain)->getString(true)), plain);
    }
}

TEST(CURL, Parts) {
    const CURLRef tcp = url("tcp://10.0.0.1");
    EXPECT_EQ(tcp->getPortNumber(), -1);
    EXPECT_EQ(url("tcp://10.0.0.1:5000")->getPortNumber(), 5000);
    EXPECT_EQ(text(tcp->getScheme()), "tcp");
    EXPECT_EQ(text(tcp->getHostName()), "10.0.0.1");
    EXPECT_TRUE(tcp->getUsername().isNull());
    EXPECT_TRUE(tcp->getPassword().isNull());
    EXPECT_EQ(text(url("http://[::1]:80/")->getHostName()), "::1");

    EXPECT_EQ(text(url("file:///tmp/a")->getPathExtension()), "");
    EXPECT_EQ(text(url("file:///tmp/a.mov")->getPathExtension()), "mov");
    EXPECT_EQ(text(url("file:///tmp/.hidden")->getPathExtension()), "");
    EXPECT_TRUE(url("a/b")->getScheme().isNull());
    EXPECT_EQ(text(url("file:///tmp/a%20b.mov")->getLastPathComponent()), "a b.mov");
    EXPECT_TRUE(url("tcp://h:1")->validURL());
    EXPECT_FALSE(url("mailto:a@b.c")->validURL());
    EXPECT_EQ(text(url("file:///a%20b")->getUnescapedString()), "file:///a b");
}

TEST(CURL, PathCopies) {
    const CURLRef clip = url("file:///Volumes/A/clip.mov;in=10");
    EXPECT_EQ(text(CURLRef(clip->copyWithoutPathExtension())->getString(false)), "file:///Volumes/A/clip;in=10");
    EXPECT_EQ(text(CURLRef(clip->copyWithoutLastPathComponent())->getString(false)), "file:///Volumes/A/;in=10");
    const CURLRef folder = url("file:///tmp/");
    EXPECT_EQ(text(CURLRef(folder->copyAndAppendString(utf8("a b#1.mov"), false))->getString(false)),
              "file:///tmp/a%20b%231.mov");
    EXPECT_EQ(text(CURLRef(folder->copyAndAppendString(CSTR("sub"), true))->getString(false)), "file:///tmp/sub/");
    EXPECT_EQ(text(CURLRef(url("file:///tmp/a")->copyAndAppendExtension(CSTR("mov")))->getString(false)),
              "file:///tmp/a.mov");
    EXPECT_EQ(thrown([&] { folder->copyAndAppendString(CStringRef(), false); }),
              "0x02000000 Error: stringToAppend is null!");
    EXPECT_EQ(thrown([&] { url("file:///")->copyAndAppendExtension(CSTR("mov")); }), "0x02000000 Error: url is null!");
}

TEST(CURL, PathStylesRoundTrip) {
    struct Case {
        const char *posix;
        const char *hfs;
        const char *url;
    };
    const Case cases[] = {
        {"/Users/me/clip.mov", "Tessik HD:Users:me:clip.mov", "file:///Users/me/clip.mov"},
        {"/Volumes/Media/a:b.mov", "Media:a/b.mov", "file:///Volumes/Media/a:b.mov"},
        {"/", "Tessik HD:", "file:///"},
        {"/tmp/100% sure;take?2#.mov", "Tessik HD:tmp:100% sure;take?2#.mov",
         "file:///tmp/100%25%20sure%3Btake%3F2%23.mov"},
    };
    for (const Case &c : cases) {
        const CURLRef fromPOSIX = new CURL(utf8(c.posix), CURL::kPOSIXPathStyle, false);
        const CURLRef fromHFS = new CURL(utf8(c.hfs), CURL::kHFSPathStyle, false);
        const CURLRef fromBytes = new CURL(utf8(c.posix), false);
        for (const CURLRef &each : {fromPOSIX, fromHFS, fromBytes}) {
            EXPECT_EQ(text(each->getString(false)), c.url) << c.posix;
            EXPECT_EQ(text(each->getFileSystemPath(CURL::kPOSIXPathStyle)), c.posix);
            EXPECT_EQ(text(each->getFileSystemPath(CURL::kHFSPathStyle)), c.hfs);
        }
    }
    EXPECT_EQ(text(CURLRef(new CURL(CSTR("/tmp/dir"), CURL::kPOSIXPathStyle, true))->getString(false)),
              "file:///tmp/dir/");
    EXPECT_EQ(text(CURLRef(new CURL(CSTR("Tessik HD:tmp:dir:"), CURL::kHFSPathStyle, true))->getString(false)),
              "file:///tmp/dir/");
    EXPECT_EQ(thrown([] { CURL(CSTR("/tmp"), CURL::PathStyle(2), false); }),
              "0x01000000 no such path style (2). See CURL's PathStyle enum for valid values");
}

TEST(CURL, EscapedTextIsEscapedOnceAndKeepsItsStructure) {
    struct Case {
        const char *in;
        const char *out;
    };
    // As the XML service asks for it: "&" escaped as well.
    const Case cases[] = {
        {"mediaserver:///Volumes/A/clip.mov;appSignature=abcd&itemname=Opening",
         "mediaserver:///Volumes/A/clip.mov;appSignature=abcd%26itemname=Opening"},
        {"file:///tmp/100%25.mov", "file:///tmp/100%25.mov"},
        {"file:///tmp/a%2Fb/c%3Bd%3Fe%23f", "file:///tmp/a%2Fb/c%3Bd%3Fe%23f"},
        {"file:///tmp/%41%20b;x=%3F%23%25", "file:///tmp/A%20b;x=%3F%23%25"},
        {"http://u%3Ax:p%40y@host/a&b?q=1&r=2", "http://u%3Ax:p%40y@host/a%26b?q=1&r=2"},
        {"http://[::1]:8080/a%5Bb%5D", "http://[::1]:8080/a%5Bb%5D"},
    };
    for (const Case &c : cases) {
        const CStringRef escaped = url(c.in)->getEscapedString(CStringRef(), CSTR("&"), kCFStringEncodingUTF8);
        EXPECT_EQ(text(escaped), c.out) << c.in;
        // Read back, it names the same path and parameters.
        const CURLRef again = new CURL(escaped);
        EXPECT_EQ(text(again->getFileSystemPath(CURL::kPOSIXPathStyle)),
                  text(url(c.in)->getFileSystemPath(CURL::kPOSIXPathStyle)));
    }
    EXPECT_EQ(text(url("file:///a%2Fb")->getEscapedString(CStringRef(), CStringRef(), kCFStringEncodingUTF8)),
              "file:///a%2Fb");
}

TEST(CURL, PlainTextBecomesAURL) {
    const CURLRef fromPlain(CURL::urlWithUnescapedString(utf8("file:///tmp/100% sure é.mov")));
    EXPECT_EQ(text(fromPlain->getString(false)), "file:///tmp/100%25%20sure%20%C3%A9.mov");
    EXPECT_EQ(text(fromPlain->getFileSystemPath(CURL::kPOSIXPathStyle)), "/tmp/100% sure é.mov");
}

TEST(CURL, EqualityComparesText) {
    EXPECT_TRUE(*url("file:///tmp/x") == *url("file:///tmp/x"));
    EXPECT_FALSE(*url("FILE:///tmp/x") == *url("file:///tmp/x"));
}

TEST(CURL, ConstructionFailures) {
    for (const char *bad : {"file:///a b", "http://h:99999/", "file:///%zz", "http://h/[x]"}) {
        EXPECT_EQ(thrown([bad] { CURL(CSTR(bad)); }), "0x02000000 Error: m_urlRef is null!") << bad;
    }
    EXPECT_EQ(thrown([] { CURL(static_cast<CFURLRef>(nullptr)); }), "0x02000000 Error: urlRef is null!");
    EXPECT_EQ(thrown([] { CURL(static_cast<const FSRef *>(nullptr)); }), "0x02000000 Error: ref is null!");
    EXPECT_EQ(thrown([] { CURL{CStringRef()}; }), "0x02000000 Error: this is null!");
    EXPECT_EQ(thrown([] { CURL(CSTR(""), false); }), "0x02000000 Error: m_urlRef is null!");
    // A path whose escapes are no UTF-8 has no text.
    EXPECT_EQ(thrown([] { url("file:///%FF")->getFileSystemPath(CURL::kPOSIXPathStyle); }),
              "0x02000000 Error: m_str is null!");
}

TEST(CURL, WrapsAPlatformURL) {
    CFStringRef text = CFStringCreateWithCString(nullptr, "tcp://127.0.0.1:9", kCFStringEncodingUTF8);
    CFURLRef platform = CFURLCreateWithString(nullptr, text, nullptr);
    {
        const CURLRef wrapped = new CURL(platform);
        EXPECT_EQ(CFGetRetainCount(platform), 2);
        EXPECT_EQ(wrapped->getPortNumber(), 9);
    }
    EXPECT_EQ(CFGetRetainCount(platform), 1);
    CFRelease(platform);
    CFRelease(text);
}

using CURLFileReference = tessik::testing::TemporaryFolderTest;

TEST_F(CURLFileReference, ExistingFilesHaveReferencesMissingOnesNot) {
    const std::string path = m_folder + "/take 1.mov";
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);

    FSRef ref{};
    EXPECT_TRUE(CURLRef(new CURL(utf8(path), false))->getFSRef(&ref));
    const CURLRef back = new CURL(&ref);
    EXPECT_EQ(text(back->getFileSystemPath(CURL::kPOSIXPathStyle)), path);

    FSRef folderRef{};
    EXPECT_TRUE(CURLRef(new CURL(utf8(m_folder), true))->getFSRef(&folderRef));
    EXPECT_EQ(text(CURLRef(new CURL(&folderRef))->getString(false)), "file://" + m_folder + "/");

    FSRef missing{};
    EXPECT_FALSE(CURLRef(new CURL(utf8(m_folder + "/missing.mov"), false))->getFSRef(&missing));
    EXPECT_FALSE(url("http://host/tmp")->getFSRef(&missing));

    // A reference names its file only while the file is there.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(thrown([&] { CURL gone(&ref); }), "0x02000000 Error: m_urlRef is null!");
}
