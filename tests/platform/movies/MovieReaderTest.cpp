/*
 * Tests opening QuickTime movies, reading their tracks, samples and descriptions, and editing
 * them. Intact clips are held against what ffprobe reports and against the raw file bytes, while
 * patched copies check how the reader answers bad input. Two kinds of failure are kept apart: a
 * damaged structure gives invalidMovie and no movie, but a data reference that cannot be followed
 * still gives a movie whose samples fail to read. Most tests go through one helper that opens a
 * path, records the status and closes the file, so samples are read after the file reference is
 * gone.
 */
#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "platform/movies/MoviesTesting.h"
#include "tests/support/AtomPatcher.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessik::testing;

namespace {

// Disposes of the movie however the test ends, including an early return from an ASSERT. The movie
// is still null where the reader refused the file.
struct OpenedMovie {
    Movie movie = nullptr;
    OSErr status = noErr;
    ~OpenedMovie() { DisposeMovie(movie); }
};

// Returns its result through a parameter because gtest's ASSERT macros need a function returning
// void. The status of NewMovieFromFile is recorded and not asserted, since the damage tests expect
// failures; GetMoviesError has to repeat it and is asked before any other call is made.
void open(const std::string &path, OpenedMovie &opened, SInt16 flags = newMovieActive) {
    FSSpec spec{};
    ASSERT_EQ(FSSpecMakeFromPath(path.c_str(), &spec), noErr);
    SInt16 file = -1;
    ASSERT_EQ(OpenMovieFile(&spec, &file, fsRdPerm), noErr);
    opened.status = NewMovieFromFile(&opened.movie, file, nullptr, nullptr, flags, nullptr);
    EXPECT_EQ(GetMoviesError(), opened.status);
    EXPECT_EQ(CloseMovieFile(file), noErr);
}

// Translates media types into ffprobe's codec_type words, where text counts as subtitle and time
// code as data. An unknown type comes back as its four characters, so a failed comparison shows
// what was found.
std::string kindOf(OSType mediaType) {
    switch (mediaType) {
    case VideoMediaType:
        return "video";
    case SoundMediaType:
        return "audio";
    case TextMediaType:
        return "subtitle";
    case TimeCodeMediaType:
        return "data";
    default:
        return fourCC(mediaType);
    }
}

OSType mediaTypeOf(Media media) {
    OSType mediaType = 0;
    GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
    return mediaType;
}

// The index counts from 1. The handle starts empty and is filled by the call; dataFormat lies in
// bytes 4 to 7, so a handle shorter than 8 bytes means there was no description to read, and the
// result is 0.
OSType formatOf(Media media, long index = 1) {
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, index, reinterpret_cast<SampleDescriptionHandle>(description));
    const OSType format =
        GetHandleSize(description) >= 8 ? (*reinterpret_cast<SampleDescriptionHandle>(description))->dataFormat : 0;
    DisposeHandle(description);
    return format;
}

// Takes the "numerator/denominator" form of ffprobe's time bases: "1/25" gives 0.04.
double ratio(const std::string &fraction) {
    const size_t slash = fraction.find('/');
    return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

class MovieReaderFiles : public ::testing::TestWithParam<const char *> {};

TEST_P(MovieReaderFiles, TracksAgreeWithFFprobe) {
    const std::string path = movieFixture(GetParam());
    const auto streams =
        probe(path, "-show_entries stream=codec_type,codec_tag_string,time_base,duration_ts,nb_frames");
    OpenedMovie opened;
    open(path, opened);
    ASSERT_EQ(opened.status, noErr);
    // Comparing the counts first keeps the loop from asking for tracks that do not exist. ffprobe
    // numbers streams from 0 and the movie numbers tracks from 1, hence the i + 1 below.
    ASSERT_EQ(size_t(GetMovieTrackCount(opened.movie)), streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(streams[i].size(), 5u);
        Media media = GetTrackMedia(GetMovieIndTrack(opened.movie, long(i) + 1));
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(kindOf(mediaTypeOf(media)), streams[i][0]);
        EXPECT_EQ(fourCC(formatOf(media)), streams[i][1]);
        // Both sides are turned into seconds, so the check does not depend on the two using the
        // same time scale.
        EXPECT_NEAR(GetMediaDuration(media) / double(GetMediaTimeScale(media)),
                    std::stod(streams[i][3]) * ratio(streams[i][2]), 1e-6);
        EXPECT_EQ(std::to_string(GetMediaSampleCount(media)), streams[i][4]);
    }
}

TEST_P(MovieReaderFiles, FirstSamplesAreTheBytesFFprobeFinds) {
    const std::string path = movieFixture(GetParam());
    const std::string file = readAll(path);
    OpenedMovie opened;
    open(path, opened);
    ASSERT_EQ(opened.status, noErr);
    for (long track = 1; track <= GetMovieTrackCount(opened.movie); ++track) {
        SCOPED_TRACE(track);
        // The interval limits ffprobe to the first two packets. It writes its fields in its own
        // order and not in the order requested, so the size is column 0 and the position column 1.
        const auto packets = probe(path, "-select_streams " + std::to_string(track - 1) +
                                             " -show_entries packet=pos,size -read_intervals %+#2");
        ASSERT_FALSE(packets.empty());
        Media media = GetTrackMedia(GetMovieIndTrack(opened.movie, track));
        TimeValue second = 0;
        // Samples are asked for by media time and not by number, so the second one's start time
        // has to be looked up first.
        SampleNumToMediaTime(media, 2, &second, nullptr);
        for (size_t n = 0; n < std::min<size_t>(packets.size(), 2); ++n) {
            Handle bytes = NewHandle(0);
            long size = 0;
            ASSERT_EQ(GetMediaSample(media, bytes, 0, &size, n == 0 ? 0 : second, nullptr, nullptr, nullptr, nullptr, 1,
                                     nullptr, nullptr),
                      noErr);
            // ffprobe counts PCM in packets of several samples; the first
            // sample starts where the first packet does.
            const size_t at = std::stoul(packets[n][1]);
            EXPECT_EQ(std::string(*bytes, size_t(size)), file.substr(at, size_t(size)));
            DisposeHandle(bytes);
            if (mediaTypeOf(media) == SoundMediaType) {
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, MovieReaderFiles, ::testing::Values("dv.mov", "2vuy.mov", "text.mov"));

TEST(MovieReader, MovieFiguresAndParsedDescriptions) {
    OpenedMovie opened;
    open(movieFixture("dv.mov"), opened);
    ASSERT_EQ(opened.status, noErr);
    Rect bounds{};
    GetMovieNaturalBoundsRect(opened.movie, &bounds);
    EXPECT_EQ(bounds.bottom, 480);
    EXPECT_EQ(bounds.right, 720);
    const auto format = probe(movieFixture("dv.mov"), "-show_entries format=duration");
    EXPECT_NEAR(GetMovieDuration(opened.movie) / double(GetMovieTimeScale(opened.movie)), std::stod(format[0][0]),
                0.002);
    Media video = GetTrackMedia(GetMovieIndTrackType(opened.movie, 1, VideoMediaType, movieTrackMediaType));
    Handle description = NewHandle(0);
    GetMediaSampleDescription(video, 1, reinterpret_cast<SampleDescriptionHandle>(description));
    ASSERT_EQ(GetMoviesError(), noErr);
    // This refers straight into the handle's memory, so it is valid only until the handle is
    // disposed of below.
    const ImageDescription &image = **reinterpret_cast<ImageDescriptionHandle>(description);
    EXPECT_EQ(image.width, 720);
    EXPECT_EQ(image.height, 480);
    EXPECT_EQ(image.cType, FourCC("dvc "));
    EXPECT_EQ(image.dataRefIndex, 1);
    DisposeHandle(description);
    // The index counts only tracks of the given type: the clip has one video track, so asking for
    // the second finds nothing even though other tracks exist.
    EXPECT_EQ(GetMovieIndTrackType(opened.movie, 2, VideoMediaType, movieTrackMediaType), nullptr);
    EXPECT_NE(GetMovieIndTrackType(opened.movie, 1, TimeCodeMediaType, movieTrackMediaType), nullptr);
}

TEST(MovieReader, TimeScaleChangesLoseNothing) {
    OpenedMovie opened;
    open(movieFixture("dv.mov"), opened);
    ASSERT_EQ(opened.status, noErr);
    std::vector<TimeValue> before;
    for (long track = 1; track <= GetMovieTrackCount(opened.movie); ++track) {
        before.push_back(GetTrackDuration(GetMovieIndTrack(opened.movie, track)));
    }
    const TimeScale scale = GetMovieTimeScale(opened.movie);
    const TimeValue duration = GetMovieDuration(opened.movie);
    // A scale of 7 is too coarse to hold most times. If durations were converted in place, 100
    // units at 600 would become 1 at 7 and come back as 86, so the exact comparison at the end
    // passes only if the rounding is not carried along.
    SetMovieTimeScale(opened.movie, 7);
    SetMovieTimeScale(opened.movie, 30000);
    EXPECT_NEAR(GetMovieDuration(opened.movie) / 30000.0, duration / double(scale), 0.001);
    SetMovieTimeScale(opened.movie, scale);
    for (long track = 1; track <= GetMovieTrackCount(opened.movie); ++track) {
        EXPECT_EQ(GetTrackDuration(GetMovieIndTrack(opened.movie, track)), before[size_t(track) - 1]);
    }
}

// Data references are read through the data handlers that EnterMovies
// registers.
class MovieReaderDataHandlers : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(EnterMovies(), noErr); }
};

TEST_F(MovieReaderDataHandlers, DataReferenceFromAFileURL) {
    const std::string path = movieFixture("2vuy.mov");
    // With an absolute path the first form has an empty host; both forms name the local machine.
    for (const std::string &url : {"file://" + path, "file://localhost" + path}) {
        SCOPED_TRACE(url);
        CFStringRef text = CFStringCreateWithCString(nullptr, url.c_str(), kCFStringEncodingUTF8);
        CFURLRef parsed = CFURLCreateWithString(nullptr, text, nullptr);
        Handle dataRef = nullptr;
        OSType type = 0;
        ASSERT_EQ(QTNewDataReferenceFromCFURL(parsed, 0, &dataRef, &type), noErr);
        EXPECT_EQ(type, URLDataHandlerSubType);
        Movie movie = nullptr;
        EXPECT_EQ(NewMovieFromDataRef(&movie, newMovieActive, nullptr, dataRef, type), noErr);
        EXPECT_EQ(GetMovieTrackCount(movie), 2);
        DisposeMovie(movie);
        DisposeHandle(dataRef);
        CFRelease(parsed);
        CFRelease(text);
    }
}

TEST_F(MovieReaderDataHandlers, DataReferencesThatAreNoLocalFileAreRefused) {
    // The three cases are a scheme other than file, a host that is not this machine, and an
    // escaped zero byte, which once decoded would end a C string early and turn the path into
    // "/tmp/".
    for (const char *url : {"http://127.0.0.1/clip.mov", "file://otherhost/tmp/clip.mov", "file:///tmp/%00x"}) {
        SCOPED_TRACE(url);
        // The reference is the URL with its terminating zero, hence the extra byte in both the
        // size and the copy.
        Handle dataRef = NewHandle(Size(strlen(url) + 1));
        memcpy(*dataRef, url, strlen(url) + 1);
        Movie movie = nullptr;
        EXPECT_EQ(NewMovieFromDataRef(&movie, 0, nullptr, dataRef, URLDataHandlerSubType), paramErr);
        EXPECT_EQ(movie, nullptr);
        DisposeHandle(dataRef);
    }
}

class MovieReaderDataReferences : public TemporaryFolderTest {
  protected:
    // Opens the bytes as a movie file with each of the flags that must not
    // change the outcome; the video's data reference attributes.
    void expectResolution(const std::string &bytes, OSErr expected, long expectedAttributes) {
        const std::string path = file("patched.mov", bytes);
        for (SInt16 flags :
             {SInt16(0), SInt16(newMovieDontResolveDataRefs), SInt16(newMovieDontAskUnresolvedDataRefs)}) {
            SCOPED_TRACE(flags);
            OpenedMovie opened;
            open(path, opened, flags);
            EXPECT_EQ(opened.status, expected);
            // An unresolved reference does not cost the caller the movie: it comes back along with
            // the error, and only reading samples fails.
            ASSERT_NE(opened.movie, nullptr);
            // Starts at -1 so that a call which leaves the attributes unwritten cannot pass for
            // the expected 0.
            long attributes = -1;
            Media video = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
            ASSERT_EQ(GetMediaDataRef(video, 1, nullptr, nullptr, &attributes), noErr);
            EXPECT_EQ(attributes, expectedAttributes);
            Handle sample = NewHandle(0);
            EXPECT_EQ(
                GetMediaSample(video, sample, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
                expected == noErr ? OSErr(noErr) : couldNotResolveDataRef);
            DisposeHandle(sample);
        }
    }
};

TEST_F(MovieReaderDataReferences, ReferencesAreFollowedOnlyToRegularFiles) {
    // The content does not matter, but the file has to be long enough to cover the place where the
    // clip's first sample lies, because the sample is really read from it.
    const std::string regular = file("media.bin", std::string(1 << 16, 'x'));
    const std::string deleted = file("deleted.bin", "x");
    // Created and then removed, so the path is well formed and its folder exists, but the file
    // does not.
    unlink(deleted.c_str());
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
    // it without care would hang the test instead of failing it.
    const std::string fifo = m_folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string type;
        std::string payload;
        OSErr status;
        long attributes;
    } cases[] = {
        {"alis", foreignAliasRecord(regular), noErr, 0},
        {"url ", "file://" + regular + std::string(1, '\0'), noErr, 0},
        {"alis", foreignAliasRecord(deleted), couldNotResolveDataRef, dataRefWasNotResolved},
        {"alis", foreignAliasRecord(fifo), couldNotResolveDataRef, dataRefWasNotResolved},
        {"url ", "file:///dev/zero" + std::string(1, '\0'), couldNotResolveDataRef, dataRefWasNotResolved},
        {"alis", foreignAliasRecord("relative/path"), couldNotResolveDataRef, dataRefWasNotResolved},
        {"alis", std::string(40, '\0'), couldNotResolveDataRef, dataRefWasNotResolved},
        {"cios", "stream://1", couldNotResolveDataRef, dataRefWasNotResolved},
    };
    // The zero byte ending the URL payloads is appended as a string of its own, because a zero
    // inside a literal would end it when converted to std::string.
    for (const auto &test : cases) {
        SCOPED_TRACE(test.type + " " + test.payload.substr(test.payload.size() > 150 ? 154 : 0));
        expectResolution(withVideoDataReference(test.type, test.payload), test.status, test.attributes);
    }
}

TEST_F(MovieReaderDataReferences, NetworkReferencesAreNeverFollowed) {
    // The port is left at 0 so that the system picks a free one, which getsockname then reports.
    // Because the socket is listening, the kernel completes a connection without accept being
    // called, so an attempt by the reader stays visible in the queue even after the reader has
    // given up.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/media.mov";
    expectResolution(withVideoDataReference("url ", url + std::string(1, '\0')), couldNotResolveDataRef,
                     dataRefWasNotResolved);
    pollfd waiting{listener, POLLIN, 0};
    // poll returns 0 when the 100 ms pass with nothing to accept; a queued connection would make
    // it return 1.
    EXPECT_EQ(poll(&waiting, 1, 100), 0) << "the reader connected to " << url;
    close(listener);
}

class MovieReaderDamage : public TemporaryFolderTest {};

// Each case damages one table of the 2vuy clip's movie atom; the reader
// refuses the movie and makes none.
TEST_F(MovieReaderDamage, DamagedAtomsAreRefused) {
    // Offsets count from the start of an atom's payload, whose first 4 bytes are version and
    // flags, so a table's entry count is at 4. The large counts also test the arithmetic:
    // 0x40000000 chunk offsets of 4 bytes come to 2^32, which is 0 in 32 bits, so a wrapped
    // product would seem to fit the atom.
    const struct {
        const char *name;
        void (*damage)(PatchableMovie &);
    } cases[] = {
        {"size count past its atom",
         [](PatchableMovie &m) {
             // The common sample size is set to 0 along with the count, since only then does a
             // table with one size per sample have to follow. With a nonzero common size a large
             // count would need no table at all.
             m.track(0).at("mdia/minf/stbl/stsz")->payload.replace(4, 8, big32(0) + big32(0x7fffffff));
         }},
        {"chunk offset count past its atom",
         [](PatchableMovie &m) { m.track(0).at("mdia/minf/stbl/stco")->payload.replace(4, 4, big32(0x40000000)); }},
        {"durations for fewer samples",
         [](PatchableMovie &m) { m.track(0).at("mdia/minf/stbl/stts")->payload.replace(8, 4, big32(3)); }},
        {"chunk run naming a missing description",
         [](PatchableMovie &m) { m.track(0).at("mdia/minf/stbl/stsc")->payload.replace(16, 4, big32(9)); }},
        {"description naming a missing data reference",
         [](PatchableMovie &m) {
             // The data reference index is the last 2 bytes of the 16-byte head of the first
             // description, which starts at byte 8. The braces make a string of the two bytes 0
             // and 7, a big-endian 7.
             m.track(0).at("mdia/minf/stbl/stsd")->payload.replace(22, 2, std::string{0, 7});
         }},
        {"description count past its atom",
         [](PatchableMovie &m) { m.track(0).at("mdia/minf/stbl/stsd")->payload.replace(4, 4, big32(1000)); }},
        {"edit count past its atom",
         [](PatchableMovie &m) { m.track(0).at("edts/elst")->payload.replace(4, 4, big32(0x10000000)); }},
        {"media time scale 0", [](PatchableMovie &m) { m.track(0).at("mdia/mdhd")->payload.replace(12, 4, big32(0)); }},
        {"track without media", [](PatchableMovie &m) { m.track(0).child("mdia")->type = "free"; }},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        // The clip is read and parsed anew for each case, so one kind of damage never reaches the
        // next.
        PatchableMovie movie(readAll(movieFixture("2vuy.mov")));
        test.damage(movie);
        OpenedMovie opened;
        open(file("damaged.mov", movie.bytes()), opened);
        EXPECT_EQ(opened.status, invalidMovie);
        EXPECT_EQ(opened.movie, nullptr);
    }
}

TEST_F(MovieReaderDamage, FilesWithoutAMovieAtom) {
    const std::string clip = readAll(movieFixture("2vuy.mov"));
    // A size of 1 announces a 64-bit size after the type, here 65536 in a file of 16 bytes. The
    // oversized track claims 4096 bytes inside a movie atom with 16 bytes of content. Cutting 100
    // bytes off the clip damages the movie atom because that atom stands at the end of the file.
    const struct {
        const char *name;
        std::string bytes;
        OSErr status;
    } cases[] = {
        {"empty", "", invalidMovie},
        {"cut inside the movie atom", clip.substr(0, clip.size() - 100), invalidMovie},
        {"64-bit size past the end", big32(1) + "moov" + big32(0) + big32(0x10000), invalidMovie},
        {"media data only", atom("mdat", std::string(64, 'x')), invalidMovie},
        {"track larger than its movie", atom("moov", big32(0x1000) + "trak" + std::string(8, '\0')), invalidMovie},
        {"movie header cut short", atom("moov", atom("mvhd", std::string(10, '\0'))), invalidMovie},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        OpenedMovie opened;
        open(file("cut.mov", test.bytes), opened);
        EXPECT_EQ(opened.status, test.status);
        EXPECT_EQ(opened.movie, nullptr);
    }
    // These two fail in OpenMovieFile, before anything is parsed. Making the FSSpec succeeds even
    // for the missing file, so the error has to come from the open; a device is refused as an I/O
    // error instead of being read without end.
    FSSpec spec{};
    SInt16 refNum = 0;
    ASSERT_EQ(FSSpecMakeFromPath((m_folder + "/missing.mov").c_str(), &spec), noErr);
    EXPECT_EQ(OpenMovieFile(&spec, &refNum, fsRdPerm), fnfErr);
    ASSERT_EQ(FSSpecMakeFromPath("/dev/zero", &spec), noErr);
    EXPECT_EQ(OpenMovieFile(&spec, &refNum, fsRdPerm), ioErr);
}

TEST(MovieReader, InsertedSegmentsShareTheSourceSamples) {
    OpenedMovie source;
    open(movieFixture("2vuy.mov"), source);
    ASSERT_EQ(source.status, noErr);
    Track video = GetMovieIndTrack(source.movie, 1);
    Media sourceMedia = GetTrackMedia(video);
    Movie copy = NewMovie(newMovieActive);
    // Sharing the source's time scale lets track times and durations be compared between the two
    // movies without conversion.
    SetMovieTimeScale(copy, GetMovieTimeScale(source.movie));
    // The track's dimensions are 16.16 fixed-point numbers, so 16 << 16 is 16 pixels.
    Track track = NewMovieTrack(copy, 16 << 16, 16 << 16, 0);
    ASSERT_EQ(CopyTrackSettings(video, track), noErr);
    Media media = NewTrackMedia(track, VideoMediaType, GetMediaTimeScale(sourceMedia), nullptr, 0);
    ASSERT_NE(media, nullptr);
    // Half way, at the start of frame 13.
    TimeValue frame13 = 0;
    SampleNumToMediaTime(sourceMedia, 13, &frame13, nullptr);
    // Turns media time into movie time. The product is taken in 64 bits because a time of 100000
    // at a scale of 30000 already gives 3000000000, more than a signed 32-bit value holds.
    const TimeValue half =
        TimeValue(int64_t(frame13) * GetMovieTimeScale(source.movie) / GetMediaTimeScale(sourceMedia));
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    // The later half goes in first at time 0, and the earlier half then goes in at 0 and pushes it
    // back, so the copy plays in the source's order although it was built in reverse.
    ASSERT_EQ(InsertTrackSegment(video, track, half, GetTrackDuration(video) - half, 0), noErr);
    ASSERT_EQ(InsertTrackSegment(video, track, 0, half, 0), noErr);
    ASSERT_EQ(EndMediaEdits(media), noErr);
    EXPECT_EQ(GetTrackDuration(track), GetTrackDuration(video));
    EXPECT_EQ(GetMediaSampleCount(media), GetMediaSampleCount(sourceMedia));
    short references = 0;
    GetMediaDataRefCount(media, &references);
    EXPECT_EQ(references, 3); // its own, and the source's once per insertion
    // The copy's first frame is the source's first: the second insertion went in front.
    for (TimeValue at : {TimeValue(0), half}) {
        const TimeValue copyTime = TrackTimeToMediaTime(at, track);
        const TimeValue sourceTime = TrackTimeToMediaTime(at, video);
        Handle copied = NewHandle(0);
        Handle original = NewHandle(0);
        ASSERT_EQ(GetMediaSample(media, copied, 0, nullptr, copyTime, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                                 nullptr),
                  noErr);
        ASSERT_EQ(GetMediaSample(sourceMedia, original, 0, nullptr, sourceTime, nullptr, nullptr, nullptr, nullptr, 1,
                                 nullptr, nullptr),
                  noErr);
        EXPECT_EQ(std::string(*copied, GetHandleSize(copied)), std::string(*original, GetHandleSize(original)));
        DisposeHandle(copied);
        DisposeHandle(original);
    }
    DisposeMovie(copy);
}

TEST_F(MovieReaderDamage, UserDataItemsEndMarkerAndAll) {
    PatchableMovie patched(readAll(movieFixture("2vuy.mov")));
    // The user data holds two items of one type followed by a 32-bit zero, which ends the list.
    // The zero must neither count as an item nor make the reader refuse the movie.
    patched.track(0).children.push_back(AtomNode{"udta", atom("qzdt", "chap") + atom("qzdt", "comp!") + big32(0), {}});
    OpenedMovie opened;
    open(file("udta.mov", patched.bytes()), opened);
    ASSERT_EQ(opened.status, noErr);
    UserData userData = GetTrackUserData(GetMovieIndTrack(opened.movie, 1));
    EXPECT_EQ(CountUserDataType(userData, FourCC("qzdt")), 2);
    Handle item = NewHandle(0);
    // Items of a type are numbered from 1, and the handle receives only the content, without the
    // 8-byte atom header. Asking for a third item therefore goes one past the end.
    ASSERT_EQ(GetUserData(userData, item, FourCC("qzdt"), 2), noErr);
    EXPECT_EQ(std::string(*item, GetHandleSize(item)), "comp!");
    EXPECT_EQ(GetUserData(userData, item, FourCC("qzdt"), 3), userDataItemNotFound);
    DisposeHandle(item);
}

} // namespace
