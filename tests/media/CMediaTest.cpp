#include "tessik/media/CMedia.h"

#include "tessik/base/CSTR.h"
#include "tests/support/Exceptions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

using tessik::testing::thrown;

using tessik::CSTR;
using tessik::CStringRef;
using tessik::CTimeCode;
using tessik::CTolmRect;
using tessik::CVideoUtilities;

namespace {

constexpr int k2vuy = 0x32767579;
constexpr int kDVC = 0x64766320;
constexpr const char *kNullReference = "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE";

CStringRef utf8(const char *text) { return new tessik::CString(text, kCFStringEncodingUTF8); }

std::string smpte(const CTimeCode &timecode) { return timecode.toString()->getUTF8Ptr(); }

// What a media-server clip is made of; the defaults describe a PAL clip.
struct Clip {
    std::string path;
    const char *item = "Intro";
    double frameRate = 25;
    int in = 100;
    // The length is out minus in: 350 - 100 = 250 frames, or 10 seconds at 25 frames a second.
    int out = 350;
    const char *signature = "Zovk";
    long width = 720;
    long height = 576;
    // Rate, frame number and drop-frame mark: 90000 frames at 25 a second are 3600 seconds, so the
    // start reads 01:00:00:00.
    const char *start = "25.000 90000 NDF";
    long fieldDominance = 3;
    int codec = kDVC;
    double sampleRate = 44100;
    unsigned int channelLayout = 6553601; // mono
};

// The text passed after the codec is always "Intro", whatever the clip's item holds.
CURLRef mediaServerURL(const Clip &clip) {
    return CVideoUtilities::CreateMediaServerURL(
        utf8(clip.path.c_str()), utf8(clip.item), clip.frameRate, clip.in, clip.out, clip.signature, clip.width,
        clip.height, clip.start, clip.fieldDominance, clip.codec, "Intro", clip.sampleRate, clip.channelLayout);
}

bool sameBounds(const CTolmRect &a, const CTolmRect &b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Its files hold the word "movie" and no real movie data, so an answer can only come from the
// parameters of the URL. clip() returns a fresh Clip for a file that exists, and a test then
// changes the fields it is about.
class MediaServerMediaTest : public tessik::testing::TemporaryFolderTest {
  protected:
    Clip clip(const char *name = "clip.mov") const {
        Clip made;
        made.path = file(name, "movie");
        return made;
    }
    // A URL of the given parameter text after the path of a real file.
    CURLRef handMade(const char *parameters) const {
        // The parameters are appended as they stand, so the caller supplies the leading ';' and
        // may leave out or misspell whatever the test needs.
        return new CURL(utf8(("mediaserver://" + file("plain.mov", "movie") + parameters).c_str()));
    }
};

} // namespace

TEST(CFauxMedia, FixedAnswers) {
    const CURLRef url = new CURL(CSTR("faux://anything"));
    // Begins as 25 non-drop, so that the 29.97 drop-frame values checked below must have been
    // written by the query.
    CTimeCode start(25, false);
    const CTimeCode length = CVideoUtilities::getMediaDuration(url, &start);
    EXPECT_EQ(smpte(length), "00:10:00;00");
    // Ten minutes at 30 labels a second are 18000 labels. Drop-frame skips two of them in nine of
    // the ten minutes, which leaves 18000 - 18 = 17982 frames.
    EXPECT_EQ(length.frameNumber(), 17982);
    EXPECT_TRUE(CTimeCode::sameRate(length.m_rate, 29.97));
    EXPECT_EQ(smpte(start), "00:00:00;00");
    EXPECT_TRUE(start.m_dropFrame);
    EXPECT_TRUE(CTimeCode::sameRate(start.m_rate, 29.97));
    EXPECT_EQ(smpte(CVideoUtilities::getMediaDuration(url, nullptr)), "00:10:00;00");

    EXPECT_TRUE(sameBounds(CVideoUtilities::getMediaNaturalBounds(url), {0, 0, 240, 320}));
    EXPECT_FLOAT_EQ(CVideoUtilities::getMediaPixelAspect(url), 1.0f);
    EXPECT_TRUE(CVideoUtilities::isMediaNativePixelFormat(url, 32));
    EXPECT_FALSE(CVideoUtilities::isMediaNativePixelFormat(url, k2vuy));
    EXPECT_EQ(CVideoUtilities::getMediaNaturalFieldDominance(url), 1);
    EXPECT_FALSE(CVideoUtilities::mediaHasAudio(url));
    EXPECT_TRUE(CVideoUtilities::getMediaReelName(url).isNull());
}

TEST(CFauxMedia, TheBaseAnswersTheRest) {
    const tessik::CSharedObjectRef<CVideoUtilities::CMedia> media(
        CVideoUtilities::CMedia::New(new CURL(CSTR("faux://x"))));
    EXPECT_TRUE(sameBounds(media->encodedBounds(), {0, 0, 240, 320}));
    EXPECT_TRUE(media->hasVideo());

    AudioStreamBasicDescription description;
    // Filled with a non-zero pattern, so that the comparison with zeros below shows the whole
    // structure was cleared and not just a few fields.
    std::memset(&description, 0xA5, sizeof description);
    unsigned long long frames = 7;
    EXPECT_FALSE(media->getSoundData(description, frames));
    EXPECT_EQ(frames, 0u);
    const AudioStreamBasicDescription zeros{};
    EXPECT_EQ(std::memcmp(&description, &zeros, sizeof description), 0);

    EXPECT_EQ(media->getMarkerTrackIndex(0x717A6474, 0x63686170), -1);
    EXPECT_EQ(media->countMarkers(1), 0);
    CTimeCode time(25, false);
    time.setFromFrameNum(12);
    CStringRef text = CSTR("kept");
    // Without markers both outputs stay as the caller passed them, so a caller cannot tell from
    // them alone that nothing was found.
    media->getNthMarker(1, 0, time, text);
    EXPECT_EQ(time.frameNumber(), 12);
    EXPECT_STREQ(text->getUTF8Ptr(), "kept");
}

TEST(CMedia, NullURL) {
    EXPECT_EQ(thrown([] { CVideoUtilities::CMedia::New(CURLRef()); }), kNullReference);
    EXPECT_EQ(thrown([] { CVideoUtilities::getMediaDuration(CURLRef(), nullptr); }), kNullReference);
}

// Free text in the path and item name (';', '?', '#', '%', '=') reaches no
// answer: every one is read back from the parameters given.
TEST_F(MediaServerMediaTest, AnswersFromItsParametersWhateverThePath) {
    // The first name imitates parameters: if it leaked into them, the field dominance would read 1
    // and the width 9 in place of 3 and 720. The last one already looks escaped, and unescaping it
    // twice would turn "%3B" into ';' and name a file that does not exist.
    for (const char *name : {"a;fieldDom=1&width=9.mov", "what?.mov", "take #2.mov", "100% =x.mov", "a%3Bb.mov"}) {
        Clip pal = clip(name);
        pal.item = "Take ;2? #3 50% =x";
        const CURLRef url = mediaServerURL(pal);
        CTimeCode start;
        const CTimeCode length = CVideoUtilities::getMediaDuration(url, &start);
        EXPECT_EQ(length.frameNumber(), 250) << name;
        EXPECT_EQ(smpte(length), "00:00:10:00");
        EXPECT_EQ(smpte(start), "01:00:00:00") << name;
        EXPECT_TRUE(sameBounds(CVideoUtilities::getMediaNaturalBounds(url), {0, 0, 576, 720})) << name;
        EXPECT_EQ(CVideoUtilities::getMediaNaturalFieldDominance(url), 3) << name;
        EXPECT_TRUE(CVideoUtilities::mediaHasAudio(url));
        EXPECT_TRUE(CVideoUtilities::isMediaNativePixelFormat(url, kDVC)) << name;
        EXPECT_TRUE(CVideoUtilities::getMediaReelName(url).isNull());

        const tessik::CSharedObjectRef<CVideoUtilities::CMedia> media(CVideoUtilities::CMedia::New(url));
        AudioStreamBasicDescription description{};
        unsigned long long frames = 99;
        EXPECT_TRUE(media->getSoundData(description, frames));
        // Sound is reported as present, but its length is not known and comes back as 0.
        EXPECT_EQ(frames, 0u);
        EXPECT_EQ(description.mSampleRate, 44100.0) << name;
        // The low 16 bits of a channel layout tag are the number of channels: 6553601 is 100 *
        // 65536 + 1, hence one.
        EXPECT_EQ(description.mChannelsPerFrame, 1u) << name;
        EXPECT_EQ(description.mBitsPerChannel, 16u);
        EXPECT_TRUE(sameBounds(media->encodedBounds(), {0, 0, 576, 720}));
    }
}

TEST_F(MediaServerMediaTest, DropFrameOfTheStartRelabelsTheLength) {
    Clip ntsc = clip();
    ntsc.frameRate = 29.97;
    ntsc.in = 0;
    ntsc.out = 1800;
    ntsc.start = "29.970 0 DF";
    CTimeCode start;
    const CTimeCode length = CVideoUtilities::getMediaDuration(mediaServerURL(ntsc), &start);
    EXPECT_TRUE(start.m_dropFrame);
    EXPECT_TRUE(length.m_dropFrame);
    EXPECT_EQ(length.frameNumber(), 1800);
    // 1800 frames are one minute of labels at 30 a second. Drop-frame skips ;00 and ;01 at the
    // start of minute one, so the frame after 00:00:59;29 is labelled 00:01:00;02.
    EXPECT_EQ(smpte(length), "00:01:00;02");
    // Without a start the length keeps its own (non-drop) labels.
    EXPECT_EQ(smpte(CVideoUtilities::getMediaDuration(mediaServerURL(ntsc), nullptr)), "00:01:00:00");
}

TEST_F(MediaServerMediaTest, FieldDominanceCodes) {
    // The codes 1, 2 and 3 pass through unchanged; the others tried here, 0 and 7 among them, are
    // answered with 100.
    for (const auto &[given, answered] : {std::pair{1, 1}, {2, 2}, {3, 3}, {0, 100}, {7, 100}, {100, 100}}) {
        Clip made = clip();
        made.fieldDominance = given;
        EXPECT_EQ(CVideoUtilities::getMediaNaturalFieldDominance(mediaServerURL(made)), answered) << given;
    }
}

// Whether a format is native depends on the codec and on the application's signature. Both
// spellings of the editing application's signature refuse '2vuy' even when it is the clip's own
// codec, while another signature accepts it. Other codecs are not affected: 'dvc ' stays native to
// its own clips.
TEST_F(MediaServerMediaTest, TheEditingApplicationsClipsHaveNo2vuy) {
    struct Case {
        const char *signature;
        int codec;
        int format;
        bool native;
    };
    const Case cases[] = {
        {"Zovk", k2vuy, k2vuy, false},
        {"com.sorvani.zovk", k2vuy, k2vuy, false},
        {"Brsk", k2vuy, k2vuy, true},
        {"Zovk", kDVC, kDVC, true},
        {"Zovk", 0x4E4F4E45 /* 'NONE' */, 32, true},
        {"Brsk", kDVC, k2vuy, true},       // the DV decompressor gives '2vuy'
        {"Brsk", kDVC, 0x72617720, false}, // but not 'raw '
    };
    for (const Case &c : cases) {
        Clip made = clip();
        made.signature = c.signature;
        made.codec = c.codec;
        EXPECT_EQ(CVideoUtilities::isMediaNativePixelFormat(mediaServerURL(made), c.format), c.native) << c.signature;
    }
    Clip unknown = clip();
    unknown.signature = "Brsk";
    unknown.codec = 0x7A7A7A7A; // 'zzzz': no decompressor
    // A codec nobody can decompress raises an exception; it is not answered with false.
    EXPECT_EQ(thrown([&] { CVideoUtilities::isMediaNativePixelFormat(mediaServerURL(unknown), k2vuy); }),
              "0x02000000 Error: c is null!");
}

TEST_F(MediaServerMediaTest, DefaultsAndMissingParameters) {
    // Only the native codec, the layout and the sample rate have defaults.
    const CURLRef bare = handMade(";appSignature=Zovk&framerate=25&in=0&out=25&width=320&height=240&fieldDom=2");
    AudioStreamBasicDescription description{};
    unsigned long long frames = 1;
    const tessik::CSharedObjectRef<CVideoUtilities::CMedia> media(CVideoUtilities::CMedia::New(bare));
    EXPECT_TRUE(media->getSoundData(description, frames));
    EXPECT_EQ(description.mSampleRate, 48000.0);
    EXPECT_EQ(description.mChannelsPerFrame, 2u);
    EXPECT_EQ(description.mBitsPerChannel, 16u);
    EXPECT_EQ(description.mFormatID, 0x6C70636Du); // 'lpcm'
    EXPECT_TRUE(media->isNativePixelFormat(32));
    CTimeCode start;
    // The missing start comes to light only because a start is asked for; a length alone can be
    // had without it.
    EXPECT_EQ(thrown([&] { media->duration(&start); }), "0x02000000 Error: text is null!"); // no "startTC"

    // A missing height ends in the general null reference error, whereas a missing frame rate,
    // next, is named in the message.
    EXPECT_EQ(thrown([&] { CVideoUtilities::getMediaNaturalBounds(handMade(";appSignature=Zovk&width=320")); }),
              kNullReference);
    EXPECT_EQ(thrown([&] { CVideoUtilities::getMediaDuration(handMade(""), nullptr); }),
              "0x01000000 Parameter framerate does not existThrowing");
    // A codec is exactly four characters, so the trailing space of 'dvc ' cannot be dropped.
    EXPECT_EQ(
        thrown([&] { CVideoUtilities::isMediaNativePixelFormat(handMade(";nativeCodec=dvc&appSignature=Zovk"), 32); }),
        "0x01000000 string not 4 bytes long");
    EXPECT_EQ(thrown([&] {
                  CTimeCode start;
                  CVideoUtilities::getMediaDuration(handMade(";framerate=25&in=0&out=1&startTC=soon"), &start);
              }),
              "0x01000000 badly formed string: soon");
    // A length that does not fit 32 bits is refused, not wrapped.
    EXPECT_EQ(thrown([&] {
                  // 2147483647 - (-2147483648) = 4294967295, which would wrap to -1 in a signed
                  // 32-bit length.
                  CVideoUtilities::getMediaDuration(handMade(";framerate=25&in=-2147483648&out=2147483647"), nullptr);
              }),
              "0x01000000 clip length outside 32 bits: 4294967295");
}

TEST_F(MediaServerMediaTest, TheFileMustOpen) {
    // Built without clip(), which would have created the file. The space and the '#' in the name
    // show that the message gives the path in its plain form, not as it is escaped in the URL.
    Clip missing;
    missing.path = m_folder + "/gone #1.mov";
    EXPECT_EQ(thrown([&] { CVideoUtilities::mediaHasAudio(mediaServerURL(missing)); }),
              "0x01000000 couldn't open Media Server URL File: " + missing.path);
    // A FIFO is opened without waiting for a writer.
    Clip fifo;
    fifo.path = m_folder + "/pipe.mov";
    ASSERT_EQ(mkfifo(fifo.path.c_str(), 0600), 0);
    // An ordinary open for reading waits until a writer appears, and none ever does here, so a
    // blocking open would hang the test.
    EXPECT_TRUE(CVideoUtilities::mediaHasAudio(mediaServerURL(fifo)));
}
