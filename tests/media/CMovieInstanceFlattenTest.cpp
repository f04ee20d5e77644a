#include "tessik/media/CMovieInstance.h"

#include "platform/movies/Movies.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/components/CDataHandler.h"
#include "tests/support/Exceptions.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace tessik;
using namespace tessik::testing;

namespace {

CStringRef utf8(const std::string &text) { return CStringRef(new CString(text.c_str(), kCFStringEncodingUTF8)); }

CURLRef urlOf(const std::string &text) { return CURLRef(new CURL(utf8(text))); }

CMovieInstanceRef openMovie(const std::string &path) {
    return new CMovieInstance(CURLRef(new CURL(utf8(path), false)), false, 0);
}

// What ffprobe says of each stream and of every packet's bytes.
std::vector<std::vector<std::string>> streamsOf(const std::string &path) {
    return probe(path, "-show_entries stream=index,codec_type,codec_tag_string,duration_ts,nb_frames:stream_tags="
                       "timecode,reel_name");
}
// The top-level atom types of a movie file, in order.
std::vector<std::string> topLevelAtoms(const std::string &bytes) {
    std::vector<std::string> types;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint64_t size = uint32_t(uint8_t(bytes[at]) << 24 | uint8_t(bytes[at + 1]) << 16 | uint8_t(bytes[at + 2]) << 8 |
                                 uint8_t(bytes[at + 3]));
        types.push_back(bytes.substr(at + 4, 4));
        if (size < 8) {
            break;
        }
        at += size;
    }
    return types;
}

class CMovieInstanceFlatten : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { CDataHandler::RegisterIOStreamDataHandler(); }

    std::string flatten(const std::string &fixture, long flags) {
        const std::string path = folder.path().string() + "/flat-" + std::to_string(flags) + "-" + fixture;
        openMovie(movieFixture(fixture))->flattenMovieTo(urlOf("file://" + path), flags);
        return path;
    }

    TemporaryFolder folder;
};

TEST_F(CMovieInstanceFlatten, CopiesStandAloneWithEveryStreamAndPacket) {
    for (const char *fixture : {"dv.mov", "group.mov", "tone.mov"}) {
        const std::string source = movieFixture(fixture);
        const std::string flat = flatten(fixture, 0);
        EXPECT_EQ(streamsOf(flat), streamsOf(source)) << fixture;
        EXPECT_EQ(streamHashes(flat), streamHashes(source)) << fixture;
        EXPECT_NE(streamHashes(flat), "");
        // Our reader takes it back with every track.
        EXPECT_EQ(GetMovieTrackCount(openMovie(flat)->getMovie()), GetMovieTrackCount(openMovie(source)->getMovie()));
    }
}

TEST_F(CMovieInstanceFlatten, FlagsOrderTheAtomsAndTheSamplesAndPickTheTracks) {
    EXPECT_EQ(topLevelAtoms(readAll(flatten("dv.mov", 0))), (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    EXPECT_EQ(topLevelAtoms(readAll(flatten("dv.mov", flattenDataMoovFirst))),
              (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    // Interleaved, the streams alternate in the file; one run per track
    // keeps each track's packets together.
    auto switches = [](const std::string &path) {
        const auto rows = probe(path, "-show_entries packet=stream_index,pos");
        std::vector<std::pair<long, std::string>> byPosition;
        for (const auto &row : rows) {
            byPosition.emplace_back(std::stol(row.at(1)), row.at(0));
        }
        std::sort(byPosition.begin(), byPosition.end());
        int count = 0;
        for (size_t index = 1; index < byPosition.size(); ++index) {
            count += byPosition[index].second != byPosition[index - 1].second;
        }
        return count;
    };
    EXPECT_EQ(switches(flatten("group.mov", flattenDontInterleaveFlatten)), 2);
    EXPECT_GT(switches(flatten("group.mov", 0)), 4);
    // Disabled tracks stay out under the active-tracks flag.
    CMovieInstanceRef movie = openMovie(movieFixture("group.mov"));
    SetTrackEnabled(GetMovieIndTrack(movie->getMovie(), 2), false);
    const std::string path = folder.path().string() + "/active.mov";
    movie->flattenMovieTo(urlOf("file://" + path), flattenActiveTracksOnly);
    EXPECT_EQ(streamsOf(path).size(), 2u);
}

TEST_F(CMovieInstanceFlatten, DummyStreamTakesTheFileAndFailuresThrowTheHandlersStatus) {
    const auto size = std::filesystem::file_size(flatten("tone.mov", 0));
    CMovieInstanceRef movie = openMovie(movieFixture("tone.mov"));
    movie->flattenMovieTo(urlOf("dummy://" + std::to_string(size)), 0);
    const int descriptors = openDescriptorCount();
    expectException([&] { movie->flattenMovieTo(urlOf("file:///dev/full"), 0); }, kinds::kParam, -34,
                    "error: FlattenMovieDataToDataRef, status=-34\n");
    uint16_t port = 0;
    const int listener = listenOnLoopback(port);
    ASSERT_GE(listener, 0);
    expectException([&] { movie->flattenMovieTo(urlOf("tcp://127.0.0.1:" + std::to_string(port)), 0); }, kinds::kParam,
                    -50, "error: FlattenMovieDataToDataRef, status=-50\n");
    close(listener);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(CMovieInstanceFlatten, ExternalTracksArriveWithTheirBytes) {
    // The source is a copy of its own, deleted once the flat movie is made.
    const std::string source = folder.file("source.mov");
    std::filesystem::copy_file(movieFixture("noise.mov"), source);
    const std::string flat = folder.file("external.mov");
    {
        CMovieInstanceRef original = openMovie(source);
        CMovieInstanceRef copy(new CMovieInstance());
        SetMovieTimeScale(copy->getMovie(), GetMovieTimeScale(original->getMovie()));
        copy->addExternalTrack(GetMovieIndTrack(original->getMovie(), 1), nullptr, 0, 0, -1, 0, true);
        copy->flattenMovieTo(urlOf("file://" + flat), 0);
    }
    std::filesystem::remove(source);
    EXPECT_EQ(streamHashes(flat), streamHashes(movieFixture("noise.mov")));
    // One self-reference: nothing names the deleted file.
    CMovieInstanceRef reopened = openMovie(flat);
    Media media = GetTrackMedia(GetMovieIndTrack(reopened->getMovie(), 1));
    short references = 0;
    long attributes = 0;
    ASSERT_EQ(GetMediaDataRefCount(media, &references), noErr);
    EXPECT_EQ(references, 1);
    ASSERT_EQ(GetMediaDataRef(media, 1, nullptr, nullptr, &attributes), noErr);
    EXPECT_EQ(attributes & dataRefSelfReference, dataRefSelfReference);
}

TEST_F(CMovieInstanceFlatten, MuxedMPEGIsRefusedBeforeAnythingIsWritten) {
    CMovieInstanceRef movie(new CMovieInstance());
    Track track = NewMovieTrack(movie->getMovie(), 0, 0, kFullVolume);
    constexpr OSType kMPEGMediaType = 0x4D504547; // 'MPEG'
    ASSERT_NE(NewTrackMedia(track, kMPEGMediaType, 600, nullptr, 0), nullptr);
    const std::string path = folder.file("mpeg.mov");
    expectException([&] { movie->flattenMovieTo(urlOf("file://" + path), 0); }, kinds::kParam, -50,
                    "error: FlattenMovieDataToDataRef, status=-50\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    // A reference type no handler serves.
    Handle reference = NewHandle(1);
    CMovieInstanceRef tone = openMovie(movieFixture("tone.mov"));
    EXPECT_EQ(FlattenMovieDataToDataRef(tone->getMovie(), 0, reference, 0x6E6F6E65, 0, -1, 0), nullptr);
    EXPECT_EQ(GetMoviesError(), cantFindHandler);
    DisposeHandle(reference);
}

} // namespace
