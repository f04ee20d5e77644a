/*
 * Checks how media URLs are classified, how media-server URLs are put together and read back, and
 * how display names are found in URLs and meta files. The media-server tests start from one set of
 * default clip values, change a few, build the URL and then query its parameters, so writing and
 * parsing are tested against each other. Text that could add a parameter is refused with an
 * exception, while other special characters have to survive the round trip. Meta files that cannot
 * be used give an empty name instead of an exception.
 */
#include "tessik/media/CVideoUtilities.h"

#include "tessik/base/CSTR.h"
#include "tessik/timecode/CTimeCode.h"
#include "tests/support/Exceptions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using tessik::testing::thrown;

using tessik::CSTR;
using tessik::CStringRef;
using tessik::CVideoUtilities;

namespace {

// A null reference prints differently from an empty string, so a missing value cannot pass for an
// empty one.
std::string text(const CStringRef &string) { return string.isNull() ? "(null)" : string->getUTF8Ptr(); }

CStringRef utf8(const char *text) { return new tessik::CString(text, kCFStringEncodingUTF8); }

// Defaults for a valid URL. A test overrides just the members it is about, and the remaining
// parameters keep known values.
struct Clip {
    const char *path = "/m/a.mov";
    const char *item = "Intro";
    const char *signature = "Zovk";
    const char *start = "29.970 0 DF";
    const char *displayName = "Intro";
    int codec = 0x64766320; // 'dvc '
};

CURLRef mediaServerURL(const Clip &clip) {
    return CVideoUtilities::CreateMediaServerURL(utf8(clip.path), utf8(clip.item), 29.97, 0, 300, clip.signature, 720,
                                                 486, clip.start, 3, clip.codec, clip.displayName, 48000.0, 6619138);
}

std::string parameter(const CURLRef &url, const char *name) { return text(url->getParameterValue(CSTR(name))); }

class MetaFileTest : public tessik::testing::TemporaryFolderTest {};

} // namespace

TEST(CVideoUtilities, MediaTypesByScheme) {
    struct Case {
        const char *url;
        int type;
    };
    // Schemes are compared with case, so MEDIASERVER falls into type 1 along with file.
    for (const Case &c : {Case{"faux://x", 100}, Case{"mediaserver:///a.mov", 2}, Case{"cmpmf:///a.cmpmf", 3},
                          Case{"file:///a.mov", 1}, Case{"MEDIASERVER:///a.mov", 1}}) {
        EXPECT_EQ(CVideoUtilities::getFileMediaType(new CURL(CSTR(c.url))), c.type) << c.url;
    }
}

TEST(CVideoUtilities, TheMediaServerURLOfTheExample) {
    const CURLRef url = mediaServerURL(Clip{});
    // The display name is written as the hex of its UTF-8 bytes, 49 6E 74 72 6F for Intro, while
    // other texts are percent-escaped. The codec's trailing space is part of the code and appears
    // as %20.
    EXPECT_EQ(text(url->getString(false)),
              "mediaserver:///m/a.mov;appSignature=Zovk&itemname=Intro&framerate=29.97&in=0&out=300&nativeCodec=dvc%20"
              "&displayName=496E74726F&width=720&height=486&startTC=29.970%200%20DF&fieldDom=3&channelLayout=6619138&"
              "sampleRate=48000");
    EXPECT_EQ(text(CVideoUtilities::MediaServerURLDisplayName(url)), "Intro");
    EXPECT_EQ(parameter(url, "startTC"), "29.970 0 DF");
    EXPECT_EQ(parameter(url, "nativeCodec"), "dvc ");

    Clip unnamed;
    unnamed.displayName = nullptr;
    // A null name still writes the parameter, with an empty value; were it absent, the result
    // would not be an empty string.
    EXPECT_EQ(parameter(mediaServerURL(unnamed), "displayName"), "");

    Clip accented;
    accented.displayName = "Clip \xC3\xA4 \xE2\x80\x94 #1 & 50%";
    const CURLRef named = mediaServerURL(accented);
    // The accented letter takes two bytes, C3 A4, and the dash three, E2 80 94. The &, # and %
    // become 26, 23 and 25, so no character of a name can end the parameter.
    EXPECT_EQ(parameter(named, "displayName"), "436C697020C3A420E28094202331202620353025");
    EXPECT_EQ(text(CVideoUtilities::MediaServerURLDisplayName(named)), accented.displayName);

    // The start timecode text reads back as a timecode.
    tessik::CTimeCode start(25, false);
    start.setFromArchiveString(url->getParameterValue(CSTR("startTC")));
    EXPECT_TRUE(start.m_dropFrame);
}

TEST(CVideoUtilities, NoTextChangesTheParameters) {
    Clip injected;
    // Passed on unchanged, this would put a second fieldDom and width into the URL. An ampersand
    // is refused in the item name, the signature and the start timecode alike.
    injected.item = "x&fieldDom=1&width=9999";
    EXPECT_EQ(thrown([&] { mediaServerURL(injected); }),
              "0x01000000 text not allowed in a media-server URL: x&fieldDom=1&width=9999");
    Clip signature;
    signature.signature = "Zo&k";
    EXPECT_EQ(thrown([&] { mediaServerURL(signature); }), "0x01000000 text not allowed in a media-server URL: Zo&k");
    Clip start;
    start.start = "29.97 0 DF&in=5";
    EXPECT_EQ(thrown([&] { mediaServerURL(start); }),
              "0x01000000 text not allowed in a media-server URL: 29.97 0 DF&in=5");

    // In a path even & and = are accepted. A literal %3B must come back as those three characters
    // and not as a semicolon, so the percent sign itself has to be escaped.
    for (const char *path : {"/m/a;fieldDom=1.mov", "/m/what?.mov", "/m/take #2.mov", "/m/100% [final].mov",
                             "/m/a%3Bb.mov", "/m/caf\xC3\xA9 & co=1.mov"}) {
        Clip clip;
        clip.path = path;
        clip.item = "Take ;2? #3 50% =x";
        clip.signature = "Z;?#";
        clip.codec = 0x253B3F23; // '%;?#'
        const CURLRef url = mediaServerURL(clip);
        EXPECT_EQ(text(url->getFileSystemPath(CURL::kPOSIXPathStyle)), path);
        EXPECT_EQ(parameter(url, "itemname"), clip.item) << path;
        EXPECT_EQ(parameter(url, "appSignature"), clip.signature);
        EXPECT_EQ(parameter(url, "nativeCodec"), "%;?#");
        // A semicolon in the path must not start the parameters early, or the fieldDom=1 from the
        // first path would be found here in place of 3.
        EXPECT_EQ(parameter(url, "fieldDom"), "3") << path;
        EXPECT_EQ(parameter(url, "width"), "720");
        EXPECT_EQ(parameter(url, "sampleRate"), "48000");
    }
}

TEST(CVideoUtilities, HexDisplayNames) {
    EXPECT_EQ(text(tessik::convertHexToUTF8String(CSTR("436c697020c3a4"))), "Clip \xC3\xA4");
    EXPECT_EQ(text(tessik::convertHexToUTF8String(CSTR("4142F"))), "AB"); // an odd last digit is ignored
    EXPECT_EQ(text(tessik::convertHexToUTF8String(CSTR(""))), "");
    EXPECT_EQ(thrown([] { tessik::convertHexToUTF8String(CSTR("41G2")); }),
              "0x01000000 not hexadecimal UTF-8 text: 41G2");
    // Valid hex, but C3 opens a two-byte UTF-8 sequence that never ends, so the decoded bytes are
    // refused with the same message as bad digits.
    EXPECT_EQ(thrown([] { tessik::convertHexToUTF8String(CSTR("C3")); }), "0x01000000 not hexadecimal UTF-8 text: C3");
    // Parameters without a displayName end in the null-reference error, whereas a URL with no
    // parameters at all, as in the next check, names the missing parameter.
    EXPECT_EQ(thrown([] { CVideoUtilities::MediaServerURLDisplayName(new CURL(CSTR("mediaserver:///a;in=1"))); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
    EXPECT_EQ(thrown([] { CVideoUtilities::MediaServerURLDisplayName(new CURL(CSTR("mediaserver:///a"))); }),
              "0x01000000 Parameter displayName does not existThrowing");
    EXPECT_EQ(thrown([] { CVideoUtilities::MediaServerURLDisplayName(CURLRef()); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
}

TEST_F(MetaFileTest, DisplayNamesOfMetaFiles) {
    const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>metafile-type</key><string>surround-group</string>"
                              "<key>displayName</key><string>Surround \xC3\xA4</string></dict></plist>";
    struct Case {
        const char *name;
        std::string bytes;
        const char *displayName;
    };
    const Case cases[] = {
        {"group.cmpmf", plist, "Surround \xC3\xA4"},
        {"empty.cmpmf", "", ""},
        {"text.cmpmf", "not a property list", ""},
        {"nameless.cmpmf", "<plist version=\"1.0\"><dict><key>x</key><string>y</string></dict></plist>", ""},
        {"number.cmpmf", "<plist version=\"1.0\"><dict><key>displayName</key><integer>1</integer></dict></plist>", ""},
        {"array.cmpmf", "<plist version=\"1.0\"><array><string>displayName</string></array></plist>", ""},
    };
    for (const Case &c : cases) {
        const CURLRef url = new CURL(utf8(file(c.name, c.bytes).c_str()), false);
        EXPECT_EQ(text(CVideoUtilities::MetaFileURLDisplayName(url)), c.displayName) << c.name;
    }
    // Missing files, folders, FIFOs (never waited on) and files past 16 MiB.
    const std::string fifo = m_folder + "/pipe.cmpmf";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a reader that waited would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Trailing spaces leave the property list well formed, so the size alone, 16 MiB plus the
    // list, is what makes the name come back empty.
    const std::string large = file("large.cmpmf", plist + std::string(16 * 1024 * 1024, ' '));
    for (const std::string &path : {m_folder + "/missing.cmpmf", m_folder, fifo, large}) {
        EXPECT_EQ(text(CVideoUtilities::MetaFileURLDisplayName(new CURL(utf8(path.c_str()), false))), "") << path;
    }
}
