/*
 * Checks the movie toolbox helpers against test doubles of the platform: the dialog filter, the
 * registration of component files, the conversion of timecodes to movie time, and the lookup of
 * codecs and their names. The filter test feeds a prepared window answer in and collects the
 * recorded drags. Registration changes the whole process, so it runs in child processes whose
 * standard error and exit code are the result. The conversions are tables of rate and frame
 * against expected values. The codec tests enter the toolbox first and then query its components.
 */
#include "tessik/media/CMovieToolbox.h"

#include "platform/movies/FourCharCode.h"
#include "tessik/base/CSTR.h"

#include "platform/toolbox/FSRef.h"
#include "tests/support/ComponentFileCopies.h"
#include "tests/support/Exceptions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using tessik::testing::thrown;

using tessik::CMovieToolbox;
using tessik::CTimeCode;
using tessik::testing::thrown;

namespace {

TEST(CMovieToolbox, TheDialogFilterDragsTheDialogByItsDragRegionOnly) {
    const DialogRef dialog = reinterpret_cast<DialogRef>(0x1000);
    const WindowRef other = reinterpret_cast<WindowRef>(0x2000);
    const struct {
        EventKind what;
        WindowPartCode part;
        WindowRef window;
        bool handled;
    } cases[] = {
        {mouseDown, inDrag, GetDialogWindow(dialog), true},
        {mouseDown, inDrag, other, false},
        {mouseDown, inDesk, GetDialogWindow(dialog), false},
        {nullEvent, inDrag, GetDialogWindow(dialog), false},
    };
    EXPECT_EQ(CMovieToolbox::s_filterUPP, &CMovieToolbox::kestoDialogFilter);
    Rect desktop{};
    GetRegionBounds(GetGrayRgn(), &desktop);
    for (const auto &test : cases) {
        SCOPED_TRACE(::testing::Message() << test.what << " " << test.part << " " << test.window);
        platform::toolbox::testing::setFindWindowAnswer(test.part, test.window);
        // A Point lists its vertical part first, so this click is at v 40 and h 300, as the
        // recorded drag must repeat.
        EventRecord event{test.what, 0, 0, Point{40, 300}, 0};
        // A value the filter has no reason to write. It must survive even when the event is
        // handled, as a drag chooses no dialog item.
        short itemHit = 77;
        EXPECT_EQ(bool(CMovieToolbox::s_filterUPP(dialog, &event, &itemHit, 0)), test.handled);
        EXPECT_EQ(itemHit, 77);
        // Taking the calls also empties the record, so each case counts its own drags.
        const auto drags = platform::toolbox::testing::takeDragWindowCalls();
        ASSERT_EQ(drags.size(), test.handled ? 1u : 0u);
        if (test.handled) {
            EXPECT_EQ(drags[0].window, test.window);
            EXPECT_EQ(drags[0].start.v, 40);
            EXPECT_EQ(drags[0].start.h, 300);
            ASSERT_TRUE(drags[0].hasBounds);
            // The drag is limited to the bounds of the grey region, the whole desktop.
            EXPECT_EQ(std::memcmp(&drags[0].bounds, &desktop, sizeof desktop), 0);
        }
    }
    // The prepared answer outlives the test, so it is set back to a hit on the bare desktop for
    // the tests that follow.
    platform::toolbox::testing::setFindWindowAnswer(inDesk, nullptr);
}

// The mere presence of this variable stops registration. Its value does not matter: "0" and the
// empty string stop it as well.
constexpr char kRegisteredVariable[] = "SorvaniSharedComponentFilesRegistered";

// Registration touches the process's environment and components for good,
// so each case runs in a child, which reports what it did on its standard
// error: "registered N, variable 'V'" (or "variable unset").
class CMovieToolboxDeathTest : public tessik::testing::TemporaryFolderTest {
  protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        // In this style each child starts the test program anew and runs the test up to its own
        // EXPECT_EXIT. It therefore repeats the set-up and begins without the components or the
        // environment changes of an earlier child.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

    // The family's component folder below the test's library root.
    std::filesystem::path componentsFolder() const {
        namespace fs = std::filesystem;
        fs::path folder = m_folder;
        for (const char *step : {"Library", "Application Support", "Sorvani", "Components"}) {
            folder /= step;
            fs::create_directory(folder);
            // The mode of a new directory depends on the umask of whoever runs the tests. Setting
            // it gives the folders the same 0755 everywhere.
            fs::permissions(folder, fs::perms(0755));
        }
        return folder;
    }

    // Runs one registration from a known start. A null preset means the variable is absent, which
    // differs from a preset of "". The call does not return: the child ends here and the parent
    // matches the line it printed.
    [[noreturn]] void registerInChild(const char *preset) const {
        platform::toolbox::testing::setLibraryRoot(m_folder);
        if (preset != nullptr) {
            setenv(kRegisteredVariable, preset, 1);
        } else {
            // The child inherits its parent's environment, where the variable may already be set.
            unsetenv(kRegisteredVariable);
        }
        // The difference of two counts is reported, so registrations made before the call do not
        // matter.
        const int before = tessik::testing::testComponentRegistrations();
        CMovieToolbox::RegisterSorvaniComponents();
        const char *variable = std::getenv(kRegisteredVariable);
        std::fprintf(stderr, "registered %d, variable %s%s%s\n", tessik::testing::testComponentRegistrations() - before,
                     variable == nullptr ? "unset" : "'", variable == nullptr ? "" : variable,
                     variable == nullptr ? "" : "'");
        // Ends the child without running static destructors or exit handlers. The report is not
        // lost, as standard error is unbuffered.
        std::_Exit(0);
    }
};

TEST_F(CMovieToolboxDeathTest, EveryTrustedComponentFileOfTheFolderIsRegisteredOnce) {
    namespace fs = std::filesystem;
    const fs::path folder = componentsFolder();
    // Four entries lead to one registration: a plain component file, a copy its group may write
    // to, a link to a component outside the folder, and a file that is no component at all.
    tessik::testing::copyComponentFile("Good", folder, "Good");
    fs::permissions(tessik::testing::copyComponentFile("Good", folder, "Writable"), fs::perms(0775));
    tessik::testing::copyComponentFile("Good", m_folder + "/outside", "Linked");
    fs::create_symlink(m_folder + "/outside/Linked.component", folder / "Linked.component");
    std::ofstream(folder / "ReadMe") << "not a component file";
    EXPECT_EXIT(registerInChild(nullptr), ::testing::ExitedWithCode(0), "registered 1, variable '1'");
    // With the variable present, the same folder yields nothing and the variable keeps the value
    // it had.
    EXPECT_EXIT(registerInChild("0"), ::testing::ExitedWithCode(0), "registered 0, variable '0'");
    EXPECT_EXIT(registerInChild(""), ::testing::ExitedWithCode(0), "registered 0, variable ''");
}

TEST_F(CMovieToolboxDeathTest, WithoutTheFolderNothingIsRegisteredAndTheVariableStaysUnset) {
    EXPECT_EXIT(registerInChild(nullptr), ::testing::ExitedWithCode(0), "registered 0, variable unset");
    // The first case has no Library folder at all. Here the name exists but is a plain file, so
    // the path below it cannot be followed.
    std::ofstream(m_folder + "/Library") << "a file where the folders should be";
    EXPECT_EXIT(registerInChild(nullptr), ::testing::ExitedWithCode(0), "registered 0, variable unset");
}

TEST(CMovieToolbox, TimeRecordsOfEachRate) {
    const struct {
        double rate;
        int frame;
        int64_t value;
        TimeScale scale;
    } cases[] = {
        {CTimeCode::k_rate_NTSC, 1800, 180000, 2997},
        {CTimeCode::k_rate_NTSC, 0, 0, 2997},
        {CTimeCode::k_rate_PAL, 25, 2500, 2500},
        {CTimeCode::k_rate_24p, 2, 250, 2997},
        {CTimeCode::k_rate_60p, 3, 150, 2997},
        {24.0, 1, 100, 2400},
        {30.0, 1, 100, 3000},
        {100.0, 1, 100, 10000},
        {10000.0, 1, 100, 1000000},
        {12000.0, 5, 5, 12000},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.rate);
        CTimeCode timecode(test.rate, false);
        timecode.setFromFrameNum(test.frame);
        const TimeRecord time = CMovieToolbox::kestoTime(timecode);
        EXPECT_EQ(time.value, test.value);
        EXPECT_EQ(time.scale, test.scale);
        EXPECT_EQ(time.base, nullptr);
    }
    // A default timecode carries no usable rate, and without one there is no scale to compute.
    EXPECT_EQ(thrown([] { CMovieToolbox::kestoTime(CTimeCode()); }), "0x01000000 bad frame rate");
}

TEST(CMovieToolbox, TimecodeDefinitions) {
    const struct {
        double rate;
        bool dropFrame;
        SInt32 flags;
        TimeScale scale;
        TimeValue frameDuration;
        int framesPerSecond;
        int frames;
        int frameNumber;
    } cases[] = {
        {CTimeCode::k_rate_NTSC, true, tcDropFrame, 2997, 100, 30, 1800, 1800},
        {CTimeCode::k_rate_PAL, false, 0, 2500, 100, 25, 25, 25},
        {CTimeCode::k_rate_24p, false, 0, 2997, 125, 24, 24, 24},
        {CTimeCode::k_rate_60p, false, 0, 2997, 50, 60, 60, 60},
        {24.0, false, 0, 2400, 100, 24, 48, 48},
        // Not a whole rate: counted in hundredths of a second.
        {12.5, false, 0, 10000, 100, 100, 25, 200},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.rate);
        CTimeCode timecode(test.rate, test.dropFrame);
        timecode.setFromFrameNum(test.frames);
        // No case expects -1, so a frame number left unwritten would show.
        int frameNumber = -1;
        const TimeCodeDef definition = CMovieToolbox::kestoTimeCode(timecode, &frameNumber);
        EXPECT_EQ(definition.flags, test.flags);
        EXPECT_EQ(definition.fTimeScale, test.scale);
        EXPECT_EQ(definition.frameDuration, test.frameDuration);
        EXPECT_EQ(definition.numFrames, test.framesPerSecond);
        EXPECT_EQ(frameNumber, test.frameNumber);
        // The frame number is optional: null is accepted and the definition is still returned.
        EXPECT_EQ(CMovieToolbox::kestoTimeCode(timecode, nullptr).fTimeScale, test.scale);
    }
}

TEST(CMovieToolbox, CodecNames) {
    CMovieToolbox::Enter();
    using tessik::CSTR;
    // The trailing space belongs to the type, which must be exactly four bytes. The three bytes of
    // "pcm" below are refused before any lookup.
    EXPECT_STREQ(CMovieToolbox::getVideoDecompressorName(CSTR("dvc "), tessik::CStringRef())->getUTF8Ptr(), "DV NTSC");
    EXPECT_STREQ(CMovieToolbox::getVideoCompressorName(CSTR("jpeg"), CSTR("none"))->getUTF8Ptr(), "Photo JPEG");
    EXPECT_STREQ(CMovieToolbox::getVideoCodecName(CSTR("avc1"))->getUTF8Ptr(), "H.264");
    EXPECT_STREQ(CMovieToolbox::getAudioCompressionName(CSTR("sowt"))->getUTF8Ptr(), "16-bit little-endian PCM");
    EXPECT_EQ(thrown([] { CMovieToolbox::getVideoCodecName(CSTR("zzzz")); }),
              "0x01000000 error: Failed to get compression name for zzzz: -8961");
    EXPECT_EQ(thrown([] { CMovieToolbox::getAudioCompressionName(CSTR("pcm")); }),
              "0x01000000 string not 4 bytes long");
}

TEST(CMovieToolbox, CodecsAndPixelFormats) {
    CMovieToolbox::Enter();
    // Found without the manufacturer no component has.
    ComponentDescription dv{decompressorComponentType, FourCC("dvc "), FourCC("nobo"), 0, 0};
    const Component codec = CMovieToolbox::findAppropriateCodec(dv);
    ASSERT_NE(codec, nullptr);
    // The search may drop the manufacturer, but the caller's description must not show it.
    EXPECT_EQ(dv.componentManufacturer, FourCC("nobo"));
    EXPECT_TRUE(CMovieToolbox::codecSupportsFormat(codec, FourCC("2vuy")));
    EXPECT_FALSE(CMovieToolbox::codecSupportsFormat(codec, 32));
    // A 'cpix' list that lacks the codec's own subtype decides alone.
    EXPECT_FALSE(CMovieToolbox::codecSupportsFormat(codec, FourCC("dvc ")));
    ComponentDescription none{decompressorComponentType, FourCC("zzzz"), 0, 0, 0};
    // Finding nothing is an ordinary answer, a null component, and not an exception.
    EXPECT_EQ(CMovieToolbox::findAppropriateCodec(none), nullptr);
    // Without a list the subtype decides.
    const ComponentDescription plain{FourCC("tTbx"), FourCC("abcd"), 0, 0, 0};
    // A component whose entry point answers 0 to every call and which has no resources, so it
    // offers no list of pixel formats.
    const Component bare = RegisterComponent(
        &plain, [](ComponentParameters *, Handle) -> ComponentResult { return 0; }, 1, nullptr, nullptr, nullptr);
    EXPECT_TRUE(CMovieToolbox::codecSupportsFormat(bare, FourCC("abcd")));
    EXPECT_FALSE(CMovieToolbox::codecSupportsFormat(bare, 32));
    UnregisterComponent(bare);
    // The identifier is stale after unregistering, so the component's description can no longer be
    // read. That is reported as an exception, not as an unsupported format.
    EXPECT_EQ(thrown([bare] { CMovieToolbox::codecSupportsFormat(bare, 32); }),
              "0x01000000 error: Failed to get component info");
}

} // namespace
