/*
 * Flattens movies into new files and compares the results with their sources, both through ffprobe
 * and through our own reader. Most tests open a fixture, call flattenMovieTo() with a URL and
 * flags, and then look at streams, packet hashes, atom order or markers. Others check the status
 * carried by a failure, and that a refusal leaves no file. The last test calls the movie library
 * directly with a data handler of its own, so that more than 4 GiB can be written as a sparse
 * file. The stream data handler has to be registered before anything is flattened, which the
 * fixture does once for the suite.
 */
#include "tessik/media/CMovieInstance.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/components/CIOStreamDataHandler.h"
#include "tests/support/Exceptions.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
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
    // Eight bytes are the smallest atom header, a size and a type, so the loop stops when fewer
    // remain.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        // The bytes go through uint8_t because a plain char may be negative, and its sign bits
        // would spoil the other bytes of the size.
        uint64_t size = uint32_t(uint8_t(bytes[at]) << 24 | uint8_t(bytes[at + 1]) << 16 | uint8_t(bytes[at + 2]) << 8 |
                                 uint8_t(bytes[at + 3]));
        types.push_back(bytes.substr(at + 4, 4));
        // A size of 0 (up to the end of the file) or 1 (a 64-bit size follows) cannot be used as a
        // step. The type is already recorded by then, so such an atom is still listed, as the last
        // one.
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

    // The flags are part of the file name, so one fixture can be flattened several ways in a test
    // without overwriting an earlier result.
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
        // Two failed probes would compare as equal, so an empty result has to be ruled out.
        EXPECT_NE(streamHashes(flat), "");
        // Our reader takes it back with every track.
        EXPECT_EQ(GetMovieTrackCount(openMovie(flat)->getMovie()), GetMovieTrackCount(openMovie(source)->getMovie()));
    }
}

// B-frames and key frames: every packet keeps its presentation time and its
// key-frame flag.
TEST_F(CMovieInstanceFlatten, KeepsDisplayOffsetsAndSyncSamples) {
    const std::string source = movieFixture("h264.mov");
    const std::string flat = flatten("h264.mov", 0);
    const auto packets = [](const std::string &path) { return probe(path, "-show_entries packet=pts,dts,flags"); };
    EXPECT_EQ(packets(flat), packets(source));
    EXPECT_EQ(streamHashes(flat), streamHashes(source));
}

TEST_F(CMovieInstanceFlatten, FlagsOrderTheAtomsAndTheSamplesAndPickTheTracks) {
    // Without flags the sample data comes first and the movie atom last; the flag turns this
    // round, so a reader meets the sample tables before the data.
    EXPECT_EQ(topLevelAtoms(readAll(flatten("dv.mov", 0))), (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    EXPECT_EQ(topLevelAtoms(readAll(flatten("dv.mov", flattenDataMoovFirst))),
              (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    // Interleaved, the streams alternate in the file; one run per track
    // keeps each track's packets together.
    auto switches = [](const std::string &path) {
        const auto rows = probe(path, "-show_entries packet=stream_index,pos");
        std::vector<std::pair<long, std::string>> byPosition;
        for (const auto &row : rows) {
            // A row is the stream index followed by the position. The position goes first in the
            // pair to be the sort key, and as a number, because as text "1000" would sort before
            // "999".
            byPosition.emplace_back(std::stol(row.at(1)), row.at(0));
        }
        std::sort(byPosition.begin(), byPosition.end());
        int count = 0;
        for (size_t index = 1; index < byPosition.size(); ++index) {
            // Counts the places where the next packet in the file belongs to another stream: the
            // order 0 0 1 1 2 gives 2.
            count += byPosition[index].second != byPosition[index - 1].second;
        }
        return count;
    };
    // Three tracks written one after the other have two borders between them. Interleaved, the
    // streams change more often than that.
    EXPECT_EQ(switches(flatten("group.mov", flattenDontInterleaveFlatten)), 2);
    EXPECT_GT(switches(flatten("group.mov", 0)), 4);
    // Disabled tracks stay out under the active-tracks flag.
    CMovieInstanceRef movie = openMovie(movieFixture("group.mov"));
    // Disables the track in the open movie only; the fixture file stays as it is for the other
    // tests.
    SetTrackEnabled(GetMovieIndTrack(movie->getMovie(), 2), false);
    const std::string path = folder.path().string() + "/active.mov";
    movie->flattenMovieTo(urlOf("file://" + path), flattenActiveTracksOnly);
    EXPECT_EQ(streamsOf(path).size(), 2u);
}

TEST_F(CMovieInstanceFlatten, DummyStreamTakesTheFileAndFailuresThrowTheHandlersStatus) {
    // The size of a real flattened file is measured first, because the dummy URL is given that
    // number. The call below passes if it does not throw.
    const auto size = std::filesystem::file_size(flatten("tone.mov", 0));
    CMovieInstanceRef movie = openMovie(movieFixture("tone.mov"));
    movie->flattenMovieTo(urlOf("dummy://" + std::to_string(size)), 0);
    // Counted after the successful calls, so that a difference at the end can only come from the
    // two failing ones. The listener is opened after this count and closed before the next.
    const int descriptors = openDescriptorCount();
    // Writing to /dev/full fails as if the disk had no space left, and -34 is the Mac OS status
    // for a full disk.
    expectException([&] { movie->flattenMovieTo(urlOf("file:///dev/full"), 0); }, kinds::kParam, -34,
                    "error: FlattenMovieDataToDataRef, status=-34\n");
    uint16_t port = 0;
    // Something has to be listening, so that the -50 expected below cannot be put down to a
    // refused connection.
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
        // The block closes both movies before the source is deleted, so nothing read afterwards
        // can come through a file still open.
        CMovieInstanceRef original = openMovie(source);
        CMovieInstanceRef copy(new CMovieInstance());
        // The new movie takes over the source's time scale before the track is added, so that
        // times mean the same in both.
        SetMovieTimeScale(copy->getMovie(), GetMovieTimeScale(original->getMovie()));
        copy->addExternalTrack(GetMovieIndTrack(original->getMovie(), 1), nullptr, 0, 0, -1, 0, true);
        copy->flattenMovieTo(urlOf("file://" + flat), 0);
    }
    std::filesystem::remove(source);
    // The copied source is gone by now, so equal hashes mean that the sample bytes are in the flat
    // file itself and not merely referred to.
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
    // The refusal has to come before the destination is created, otherwise an empty or partial
    // file would remain.
    EXPECT_FALSE(std::filesystem::exists(path));
    // A reference type no handler serves.
    Handle reference = NewHandle(1);
    CMovieInstanceRef tone = openMovie(movieFixture("tone.mov"));
    // The returned null says nothing about failure: the successful call in the last test returns
    // null too. Only GetMoviesError() tells them apart.
    EXPECT_EQ(FlattenMovieDataToDataRef(tone->getMovie(), 0, reference, 0x6E6F6E65, 0, -1, 0), nullptr);
    EXPECT_EQ(GetMoviesError(), cantFindHandler);
    DisposeHandle(reference);
}

TEST_F(CMovieInstanceFlatten, MarkerTracksKeepTheirTagsAndMarkers) {
    const std::string source = folder.file("markers.mov");
    // The explicit length of 5 takes in the \x01 byte after "comp". The lookup below still finds
    // this track by the four letters alone.
    writeAll(source, textMovieWithTags("chap", std::string("comp\x01", 5)));
    const std::string flat = folder.file("flat-markers.mov");
    openMovie(source)->flattenMovieTo(urlOf("file://" + flat), 0);
    EXPECT_EQ(streamsOf(flat), streamsOf(source));
    EXPECT_EQ(streamHashes(flat), streamHashes(source));
    CMovieInstanceRef original = openMovie(source);
    CMovieInstanceRef copy = openMovie(flat);
    EXPECT_EQ(copy->getMarkerTrackIndex(FourCC("qzdt"), FourCC("chap")), 1);
    EXPECT_EQ(copy->getMarkerTrackIndex(FourCC("qzdt"), FourCC("comp")), 2);
    // Tracks are counted from 1, markers within a track from 0.
    for (int32_t track = 1; track <= 2; ++track) {
        const int32_t count = copy->countMarkers(track);
        // The counts must agree and be above zero before the loop, or it would ask for markers
        // that do not exist or check nothing.
        ASSERT_EQ(count, original->countMarkers(track));
        ASSERT_GT(count, 0);
        for (int n = 0; n < count; ++n) {
            SCOPED_TRACE(std::to_string(track) + "/" + std::to_string(n));
            // Both time codes start at the same rate, so their frame numbers can be compared
            // directly.
            CTimeCode was(CTimeCode::k_rate_PAL);
            CTimeCode is(CTimeCode::k_rate_PAL);
            CStringRef wasText;
            CStringRef isText;
            original->getNthMarker(track, n, was, wasText);
            copy->getNthMarker(track, n, is, isText);
            EXPECT_EQ(is.frameNumber(), was.frameNumber());
            // A marker may have no text. Stopping here when only one side has some keeps the
            // comparison below from using a null reference.
            ASSERT_EQ(isText.isNull(), wasText.isNull());
            if (!isText.isNull()) {
                EXPECT_STREQ(isText->getUTF8Ptr(), wasText->getUTF8Ptr());
            }
        }
    }
}

// A stream data handler that leaves a hole where a write holds only zero
// bytes, so a movie of more than 4 GiB of silence is written as a sparse
// file.
class SparseWritingHandler : public CIOStreamDataHandler {
  public:
    using CIOStreamDataHandler::CIOStreamDataHandler;

    ComponentResult writeData64(char *data, const wide *fileOffset, int32_t size, DataHCompletionUPP completion,
                                int32_t refCon) override {
        // One block of zeros, 1 MiB long, serves as the pattern for comparison. A longer write is
        // not examined and goes to the file as usual, zeros or not.
        static const std::vector<char> zeros(1 << 20);
        if (size_t(size) <= zeros.size() && std::memcmp(data, zeros.data(), size_t(size)) == 0) {
            // Success is reported although nothing was written. The skipped range reads back as
            // zeros once a later write lands beyond it, as the movie atom after the sample data
            // does.
            return noErr;
        }
        return CIOStreamDataHandler::writeData64(data, fileOffset, size, completion, refCon);
    }

    // Registers the handler under a type of its own, so the ordinary file handlers stay in use for
    // everything that does not ask for this type.
    class Factory : public CComponentObject::CComponentObjectFactory {
      public:
        static constexpr OSType kType = 0x73707273; // 'sprs'
        Factory() : CComponentObjectFactory(ComponentDescription{CDataHandler::componentType, kType, 0, 0, 0}) {}
        CComponentObject *makeInstance(ComponentInstance instance) override {
            return new SparseWritingHandler(instance);
        }
    };
};

std::string big64(uint64_t value) { return big32(uint32_t(value >> 32)) + big32(uint32_t(value)); }

// Replaces four bytes by four, so the payload keeps its length and the atom its size.
void setBig32(std::string &bytes, size_t at, uint32_t value) { bytes.replace(at, 4, big32(value)); }

// Stereo 16-bit samples at 48 kHz, 4 GiB and 1 MiB of them in one chunk.
constexpr uint64_t kHugeSamples = (uint64_t(1) << 30) + (uint64_t(1) << 18);

// stereo.mov's sound track made to hold kHugeSamples in a sparse file
// ('moov' first, then a large 'mdat'): silence but for the first and the
// last sample. False when the file system cannot keep the file sparse.
bool writeHugeSoundMovie(const std::string &path) {
    PatchableMovie movie(readAll(movieFixture("stereo.mov")));
    AtomNode &track = movie.track(0);
    // The edit list still describes the short fixture, so it is removed; without one the track
    // plays its whole media.
    std::erase_if(track.children, [](const AtomNode &child) { return child.type == "edts"; });
    // 1074003968 samples at 48 kHz are 22375082 milliseconds. The product with 1000 needs the 64
    // bits of kHugeSamples; the quotient fits 32 again.
    const auto milliseconds = uint32_t(kHugeSamples * 1000 / 48000);
    // In these version 0 headers the duration lies at offset 16 of 'mvhd' and 'mdhd' and at offset
    // 20 of 'tkhd', which holds a track number and a reserved field before it. The first two edits
    // use the movie's time scale, the 'mdhd' one counts samples.
    setBig32(movie.moov.child("mvhd")->payload, 16, milliseconds);
    setBig32(track.child("tkhd")->payload, 20, milliseconds);
    setBig32(track.at("mdia/mdhd")->payload, 16, uint32_t(kHugeSamples));
    AtomNode &table = *track.at("mdia/minf/stbl");
    // One entry covers the whole track: kHugeSamples samples lasting one unit. The tables below
    // say likewise that one chunk holds them and that a sample is 4 bytes, two channels of 2, so
    // the tables stay tiny however long the sound is.
    table.child("stts")->payload = big32(0) + big32(1) + big32(uint32_t(kHugeSamples)) + big32(1);
    table.child("stsc")->payload = big32(0) + big32(1) + big32(1) + big32(uint32_t(kHugeSamples)) + big32(1);
    table.child("stsz")->payload = big32(0) + big32(4) + big32(uint32_t(kHugeSamples));
    const std::string fileType = movie.head.substr(0, readBig32(movie.head, 0));
    // The data begins after 'ftyp', 'moov' and the 16-byte 'mdat' header. This is worked out only
    // after the other tables have their new sizes. The 'stco' payload written next holds a single
    // offset, 12 bytes, and must not change the size of 'moov', or the offset in it would be
    // wrong.
    const size_t dataStart = fileType.size() + movie.moov.bytes().size() + 16;
    table.child("stco")->payload = big32(0) + big32(1) + big32(uint32_t(dataStart));
    const uint64_t dataSize = kHugeSamples * 4;
    // A 32-bit size of 1 announces a 64-bit size after the type. That size counts the header as
    // well, hence the 16 added to the data.
    const std::string head = fileType + movie.moov.bytes() + big32(1) + "mdat" + big64(dataSize + 16);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(file, 0);
    const std::string first = "\x12\x34\x56\x78";
    const std::string last = "\x9a\xbc\xde\xf0";
    EXPECT_EQ(pwrite(file, head.data(), head.size(), 0), ssize_t(head.size()));
    EXPECT_EQ(pwrite(file, first.data(), 4, off_t(dataStart)), 4);
    // Besides storing the last sample, this write gives the file its full length; the range
    // between the two samples is never written and stays a hole.
    EXPECT_EQ(pwrite(file, last.data(), 4, off_t(dataStart + dataSize - 4)), 4);
    struct stat status {};
    EXPECT_EQ(fstat(file, &status), 0);
    close(file);
    // st_blocks counts units of 512 bytes, so this asks for the full length with less than 64 MiB
    // really allocated.
    return status.st_size == off_t(dataStart + dataSize) && status.st_blocks * 512 < (64 << 20);
}

// The bytes of the sample at the media time, through our reader.
std::string sampleAt(Media media, TimeValue time) {
    // The handle starts empty and is resized by GetMediaSample to the sample it reads, so its size
    // afterwards is the sample's length.
    Handle bytes = NewHandle(0);
    long size = 0;
    EXPECT_EQ(GetMediaSample(media, bytes, 0, &size, time, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
              noErr);
    // Copied out before the handle is disposed of, since its memory goes with it.
    std::string sample(*bytes, size_t(GetHandleSize(bytes)));
    DisposeHandle(bytes);
    return sample;
}

TEST_F(CMovieInstanceFlatten, OffsetsPast4GiBGoInWideChunkOffsetsAndALargeMediaData) {
    // Holes read from tmpfs take no memory.
    const TemporaryFolder memory(std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                           : std::filesystem::temp_directory_path());
    const std::string source = memory.file("huge.mov");
    if (!writeHugeSoundMovie(source)) {
        GTEST_SKIP() << "the temporary folder's file system does not keep sparse files";
    }
    // Static because only its address is registered: it has to outlive the registration and the
    // handlers made through it.
    static SparseWritingHandler::Factory factory;
    CComponentObject::sRegister(&factory);
    const std::string flat = memory.file("flat-huge.mov");
    {
        CMovieInstanceRef movie = openMovie(source);
        // The data reference is an ordinary one for a file; passing factory.kType with it below is
        // what selects the sparse handler.
        const auto reference = CDataHandler::MakeIOStreamDataRef(urlOf("file://" + flat));
        EXPECT_EQ(FlattenMovieDataToDataRef(movie->getMovie(), 0, reference->getHandle(), factory.kType, 0, -1,
                                            createMovieFileDeleteCurFile),
                  nullptr);
        ASSERT_EQ(GetMoviesError(), noErr);
    }
    const ComponentDescription looking = factory.getDescription();
    // Takes the handler out again by its description, so that later tests in this process do not
    // find it.
    UnregisterComponent(FindNextComponent(nullptr, &looking));
    // 'ftyp', then 'mdat' with a 64-bit size, then 'moov' with 'co64'.
    const uint64_t dataSize = kHugeSamples * 4;
    std::ifstream in(flat, std::ios::binary);
    // 36 bytes are enough for an 'ftyp' of up to 20 bytes and the 16-byte header of 'mdat' after
    // it.
    std::string head(36, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    const uint32_t typeSize = readBig32(head, 0);
    ASSERT_EQ(head.substr(4, 4), "ftyp");
    EXPECT_EQ(readBig32(head, typeSize), 1u);
    EXPECT_EQ(head.substr(typeSize + 4, 4), "mdat");
    EXPECT_EQ(head.substr(typeSize + 8, 8), big64(dataSize + 16));
    // Skips the data, 4296015872 bytes, so that only the end of the file is read into memory.
    in.seekg(std::streamoff(typeSize + 16 + dataSize));
    const std::string moov(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(moov.substr(4, 4), "moov");
    EXPECT_NE(moov.find("co64"), std::string::npos);
    // The narrow 'stco' must be gone altogether: a 32-bit offset cannot point past 4 GiB.
    EXPECT_EQ(moov.find("stco"), std::string::npos);
    // Our reader and libavformat find every sample, the last one past 4 GiB.
    CMovieInstanceRef copy = openMovie(flat);
    Media media = GetTrackMedia(GetMovieIndTrack(copy->getMovie(), 1));
    EXPECT_EQ(uint64_t(GetMediaSampleCount(media)), kHugeSamples);
    EXPECT_EQ(sampleAt(media, 0), "\x12\x34\x56\x78");
    // A sample lasts one unit of media time, so the last one is at time 1074003967, which still
    // fits a 32-bit TimeValue. Its bytes lie 4296015868 into the data, beyond what 32 bits can
    // address.
    EXPECT_EQ(sampleAt(media, TimeValue(kHugeSamples - 1)), "\x9a\xbc\xde\xf0");
    EXPECT_EQ(streamsOf(flat), streamsOf(source));
}

} // namespace
