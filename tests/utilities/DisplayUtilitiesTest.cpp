#include "tessik/utilities/DisplayUtilities.h"

#include "tests/support/MovieFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string plain(CFStringRef string) {
    std::string text = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    CFRelease(string);
    return text;
}

} // namespace

TEST(DisplayUtilities, SecondsAsHoursMinutesSeconds) {
    struct Case {
        double seconds;
        const char *text;
    };
    for (const Case &c :
         {Case{0, "00:00:00"}, Case{59.99, "00:00:59"}, Case{3600, "01:00:00"}, Case{3725.9, "01:02:05"},
          Case{86399, "23:59:59"}, Case{360000, "100:00:00"}, Case{NAN, "00:00:00"}}) {
        EXPECT_EQ(std::string(tessik::DisplayUtilities::secondsToHMSString(c.seconds)->getUTF8Ptr()), c.text)
            << c.seconds;
        EXPECT_EQ(plain(DisplayUtilitiesSecondsToHMSString(c.seconds)), c.text);
    }
    // Past 2^31 seconds the counts wrap as 32-bit values, without undefined behaviour.
    EXPECT_FALSE(std::string(tessik::DisplayUtilities::secondsToHMSString(1e12)->getUTF8Ptr()).empty());
}

TEST(DisplayUtilities, MovieDurations) {
    FSSpec spec{};
    SInt16 file = 0;
    Movie movie = nullptr;
    ASSERT_EQ(FSSpecMakeFromPath(tessik::testing::movieFixture("2vuy.mov").c_str(), &spec), noErr);
    ASSERT_EQ(OpenMovieFile(&spec, &file, fsRdPerm), noErr);
    ASSERT_EQ(NewMovieFromFile(&movie, file, nullptr, nullptr, newMovieActive, nullptr), noErr);
    CloseMovieFile(file);
    EXPECT_EQ(std::string(tessik::DisplayUtilities::movieDurationToHMSString(movie)->getUTF8Ptr()), "00:00:01");
    SetMovieTimeScale(movie, 7);
    EXPECT_EQ(plain(DisplayUtilitiesMovieDurationToHMSString(movie)), "00:00:01");
    DisposeMovie(movie);
}

TEST(DisplayUtilities, BytesWithSuffixes) {
    struct Case {
        double bytes;
        const char *text;
    };
    for (const Case &c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1023.999, "1024 B"}, Case{1024, "1 KB"},
                          Case{1536, "1.5 KB"}, Case{1500000000, "1.4 GB"}, Case{1099511627776.0, "1 TB"},
                          Case{5e15, "4547.47 TB"}, Case{1048576 * 2.25, "2.25 MB"}}) {
        EXPECT_EQ(std::string(tessik::DisplayUtilities::bytesToSuffixedString(c.bytes)->getUTF8Ptr()), c.text)
            << c.bytes;
        EXPECT_EQ(plain(DisplayUtilitiesBytesToSuffixedString(c.bytes)), c.text);
    }
}
