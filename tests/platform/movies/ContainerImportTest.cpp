// Movies of other containers (AVI, DV, MXF, WAV, AIFF, MPEG streams), made
// by the ffmpeg CLI and read through libavformat: what each track says
// must agree with ffprobe's view of the same file.
#include "platform/movies/internal/ContainerImport.h"
#include "platform/movies/FourCharCode.h"
#include "platform/movies/MediaHandlers.h"
#include "platform/movies/Movies.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/OpenedMovie.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tessik::testing;

namespace {

// The type starts at 0, so a description call that leaves it unwritten yields a value that matches
// none of the handler types the tests compare with.
OSType mediaTypeOf(Media media) {
    OSType mediaType = 0;
    GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
    return mediaType;
}

// Fetches the first sample description into an empty handle that the call grows. The format counts
// as present once the handle holds at least eight bytes. With less, as when there is no
// description, the answer is 0, and the header of a too-small block is never read.
OSType formatOf(Media media) {
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(description));
    const OSType format =
        GetHandleSize(description) >= 8 ? (*reinterpret_cast<SampleDescriptionHandle>(description))->dataFormat : 0;
    DisposeHandle(description);
    return format;
}

// Gives 32 lowercase hex digits, the form ffprobe prints after its "MD5:" prefix, so the two can
// be compared as strings. The "%02x" keeps leading zeros: byte 0x0A becomes "0a", not "a".
std::string md5Of(const std::string &bytes) {
    uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    std::string text;
    for (const uint8_t byte : digest) {
        // Two digits and the terminating NUL that snprintf writes.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// The bytes of samples [first, first + count) of the media, from 1.
std::string sampleBytes(Media media, long first, long count) {
    std::string bytes;
    // One handle serves the whole run of samples. It must be dereferenced anew after each read,
    // because growing it may move its block.
    Handle sample = NewHandle(0);
    for (long number = first; number < first + count; ++number) {
        TimeValue time = 0;
        // GetMediaSample finds samples by time, not by number, so the number is first turned into
        // the sample's media time.
        SampleNumToMediaTime(media, number, &time, nullptr);
        long size = 0;
        // The limit of one sample a call keeps the reader from returning a run of neighbours, so
        // what is appended belongs to this number alone. The size starts at 0, so a call that
        // fails without setting it appends nothing.
        EXPECT_EQ(
            GetMediaSample(media, sample, 0, &size, time, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
            noErr);
        bytes.append(*sample, size_t(size));
    }
    DisposeHandle(sample);
    return bytes;
}

// What one stream must look like from both sides: ffprobe's names for it and our description's
// format. A frame's bytes are channels times bytes a channel: stereo 16-bit is 2 * 2 = 4, stereo
// 24-bit is 2 * 3 = 6.
struct ExpectedTrack {
    const char *kind; // ffprobe's codec type
    const char *tag;  // our description's format for ffprobe's codec
    const char *codec;
    unsigned frameBytes; // of linear PCM; 0 for one packet a sample
};

// The tracks stand in the order of ffprobe's streams, since the test pairs the two lists by index.
struct Clip {
    const char *name;
    std::vector<ExpectedTrack> tracks;
};

class ContainerImportClips : public ::testing::TestWithParam<Clip> {};

// Takes ffprobe's list of streams as the reference and walks it beside the movie's tracks: kind,
// format, duration, sample count, and finally the bytes of the first samples by their MD5.
TEST_P(ContainerImportClips, TracksAgreeWithFFprobe) {
    const Clip &clip = GetParam();
    const std::string path = movieFixture(clip.name);
    // ffprobe prints the fields in its own order, not the order asked for: codec name, codec type,
    // duration, packet count. The indexes 0 to 3 below follow that output.
    auto streams = probe(path, "-count_packets -show_entries stream=codec_type,codec_name,duration,nb_read_packets");
    // An MXF's video also prints a line of side data.
    std::erase_if(streams, [](const std::vector<std::string> &row) { return row.size() != 4; });
    OpenedMovie opened(path);
    ASSERT_NE(opened.get(), nullptr);
    // Both counts are asserted before the loop, which indexes the expected tracks by stream number
    // and would run past their end if the lists differed.
    ASSERT_EQ(size_t(GetMovieTrackCount(opened.get())), streams.size());
    ASSERT_EQ(streams.size(), clip.tracks.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        const ExpectedTrack &expected = clip.tracks[i];
        EXPECT_EQ(streams[i][0], expected.codec);
        EXPECT_EQ(streams[i][1], expected.kind);
        // Tracks count from 1, ffprobe's streams from 0.
        Media media = opened.media(long(i) + 1);
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(mediaTypeOf(media), std::string(expected.kind) == "video" ? VideoMediaType : SoundMediaType);
        EXPECT_EQ(fourCC(formatOf(media)), expected.tag);
        // The duration is in units of the media's time scale. Dividing by a double keeps the
        // fraction that whole-number division would drop.
        const double seconds = GetMediaDuration(media) / double(GetMediaTimeScale(media));
        // ffprobe prints "N/A" where a stream states no duration, which std::stod would throw on.
        if (streams[i][2] != "N/A") {
            EXPECT_NEAR(seconds, std::stod(streams[i][2]), 1e-3);
        }
        // Each row is one packet of this stream: its size first, then the hash with its "MD5:"
        // prefix.
        const auto packets = probe(path, "-select_streams " + std::to_string(i) +
                                             " -show_data_hash md5 -show_entries packet=size,data_hash");
        ASSERT_EQ(std::to_string(packets.size()), streams[i][3]);
        ASSERT_FALSE(packets.empty());
        // Here a packet is a sample, so the counts must match outright. Hashing at most the first
        // two packets shows that sample n is packet n; the minimum keeps a clip of a single packet
        // within the list.
        if (expected.frameBytes == 0) {
            EXPECT_EQ(GetMediaSampleCount(media), long(packets.size()));
            for (size_t n = 0; n < std::min<size_t>(packets.size(), 2); ++n) {
                EXPECT_EQ("MD5:" + md5Of(sampleBytes(media, long(n) + 1, 1)), packets[n][1]);
            }
            continue;
        }
        // Linear PCM: a sample is a frame.
        unsigned long total = 0;
        // The container groups many PCM frames into one packet, so packets can't be counted as
        // samples. All packet sizes are summed and divided by the frame size: 8192 bytes at 4 a
        // frame make 2048 samples.
        for (const auto &packet : packets) {
            total += std::stoul(packet[0]);
        }
        EXPECT_EQ(GetMediaSampleCount(media), long(total / expected.frameBytes));
        // The first packet spans this many one-frame samples. Read singly and joined, they must
        // give back the packet's bytes, which checks sample offsets and byte order together.
        const long first = long(std::stoul(packets[0][0]) / expected.frameBytes);
        EXPECT_EQ("MD5:" + md5Of(sampleBytes(media, 1, first)), packets[0][1]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerImportClips,
    ::testing::Values(Clip{"mjpeg.avi", {{"video", "jpeg", "mjpeg", 0}, {"audio", "sowt", "pcm_s16le", 2}}},
                      // DV sound lies spread over each frame's blocks.
                      Clip{"dv.dv", {{"video", "dvc ", "dvvideo", 0}, {"audio", "sowt", "pcm_s16le", 4}}},
                      Clip{"mpeg2.mxf", {{"video", "m2v1", "mpeg2video", 0}, {"audio", "sowt", "pcm_s16le", 2}}},
                      Clip{"sound.wav", {{"audio", "sowt", "pcm_s16le", 2}}},
                      Clip{"sound24.wav", {{"audio", "lpcm", "pcm_s24le", 6}}},
                      Clip{"sound.aiff", {{"audio", "twos", "pcm_s16be", 2}}}),
    [](const ::testing::TestParamInfo<Clip> &info) {
        // googletest accepts only letters, digits and underscores in a parameter's name, so
        // "mjpeg.avi" becomes "mjpeg_avi".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// What the single track of an MPEG stream must report. A rate of 25 frames a second is 25 << 16 =
// 1638400; a clip without video has 0.
struct MuxedClip {
    const char *name;
    bool video;
    bool sound;
    Fixed frameRate; // 'orat', 16.16
};

class ContainerImportMuxed : public ::testing::TestWithParam<MuxedClip> {};

// Checks that the whole stream appears as one track of the MPEG type, whatever it carries, and
// that its contents show only through the handler's characteristics.
TEST_P(ContainerImportMuxed, AnMPEGStreamIsOneMuxedTrack) {
    const MuxedClip &clip = GetParam();
    const std::string path = movieFixture(clip.name);
    OpenedMovie opened(path);
    ASSERT_NE(opened.get(), nullptr);
    ASSERT_EQ(GetMovieTrackCount(opened.get()), 1);
    Media media = opened.media(1);
    EXPECT_EQ(mediaTypeOf(media), MPEGMediaType);
    EXPECT_EQ(formatOf(media), MPEGMediaType);
    // An elementary stream has no duration of its own: its frames tell.
    const auto format = probe(path, "-show_entries format=duration");
    ASSERT_EQ(format.size(), 1u);
    // Without a stated duration the packets are counted, one a frame, and divided by the 16.16
    // rate: 50 packets at 1638400 give 50 * 65536 / 1638400 = 2 seconds. This needs a rate above
    // 0, so a clip of sound alone has to state its duration.
    const double seconds = format[0][0] != "N/A" ? std::stod(format[0][0])
                                                 : std::stod(probe(path, "-count_packets -show_entries "
                                                                         "stream=nb_read_packets")[0][0]) *
                                                       65536.0 / clip.frameRate;
    EXPECT_NEAR(GetMediaDuration(media) / double(GetMediaTimeScale(media)), seconds, 1e-4);
    // The movie's duration is held to a 600th of a second, a wider margin than the media's,
    // because it is counted in the movie's own time scale.
    EXPECT_NEAR(GetMovieDuration(opened.get()) / double(GetMovieTimeScale(opened.get())), seconds, 1.0 / 600);

    const MediaHandler handler = GetMediaHandler(media);
    const struct {
        OSType characteristic;
        bool expected;
    } characteristics[] = {{MPEGMediaCharacteristic, true},
                           {VisualMediaCharacteristic, clip.video},
                           {AudioMediaCharacteristic, clip.sound}};
    for (const auto &test : characteristics) {
        SCOPED_TRACE(fourCC(test.characteristic));
        // Starting from the opposite of the expected answer makes a call that writes nothing fail
        // the check.
        Boolean has = !test.expected;
        EXPECT_EQ(MediaHasCharacteristic(handler, test.characteristic, &has), noErr);
        EXPECT_EQ(bool(has), test.expected);
        // The movie's search by characteristic must agree with the handler: the track is found
        // exactly when it has the characteristic.
        EXPECT_EQ(GetMovieIndTrackType(opened.get(), 1, test.characteristic, movieTrackCharacteristic) != nullptr,
                  test.expected);
    }
    // The start value differs from every expected rate, 0 included, so a rate that was never
    // written shows up.
    Fixed rate = -1;
    Size size = sizeof rate;
    EXPECT_EQ(MediaGetPublicInfo(handler, kMPEGFrameRateInfo, &rate, &size), noErr);
    EXPECT_EQ(rate, clip.frameRate);
    Fixed width = 0;
    GetTrackDimensions(GetMovieIndTrack(opened.get(), 1), &width, nullptr);
    // Dimensions are 16.16 too: 32 pixels are 32 << 16. A stream without video has no width.
    EXPECT_EQ(width, clip.video ? 32 << 16 : 0);

    // The media's samples cover the stream's own bytes.
    const std::string file = readAll(path);
    // All samples joined in order must equal the file byte for byte, so a gap, an overlap or a
    // dropped tail between samples fails here.
    EXPECT_EQ(sampleBytes(media, 1, GetMediaSampleCount(media)), file);
}

// A reader of the muxed track's streams (an audio decoder, say) gets a
// demuxer of its own over the track's container.
TEST(ContainerImport, AMuxedTracksStreamsAreReachedThroughItsOwnDemuxers) {
    // The movie stays open for the whole test, since the media record used below belongs to it.
    OpenedMovie opened(movieFixture("program.mpg"));
    ASSERT_NE(opened.get(), nullptr);
    const MediaRecord &media = *opened.media(1);
    const auto first = platform::movies::internal::openMuxedStreams(media);
    const auto second = platform::movies::internal::openMuxedStreams(media);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The answer is an index into the context's streams, or -1 when no stream has the kind, so it
    // is checked before it is used as an index.
    const int sound = first->firstStream(AVMEDIA_TYPE_AUDIO);
    ASSERT_GE(sound, 0);
    EXPECT_EQ(first->context()->streams[sound]->codecpar->codec_id, AV_CODEC_ID_MP2);
    EXPECT_GE(first->firstStream(AVMEDIA_TYPE_VIDEO), 0);
    EXPECT_EQ(first->firstStream(AVMEDIA_TYPE_SUBTITLE), -1);
    // Each keeps its own read position.
    AVPacket *packet = av_packet_alloc();
    int read = 0;
    while (av_read_frame(first->context(), packet) >= 0) {
        // Each packet read holds a reference to its data, which has to be given up before the
        // packet is filled again.
        av_packet_unref(packet);
        ++read;
    }
    EXPECT_GT(read, 10);
    // The first demuxer now stands at the end of the stream. A shared position would leave the
    // second nothing to read.
    ASSERT_GE(av_read_frame(second->context(), packet), 0);
    EXPECT_GT(packet->size, 0);
    av_packet_free(&packet);
    // The AVI's tracks are separate, not muxed, so there is nothing to open. The temporary movie
    // lives until the end of this full expression, long enough for the call to use its media.
    EXPECT_EQ(platform::movies::internal::openMuxedStreams(*OpenedMovie(movieFixture("mjpeg.avi")).media(1)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Streams, ContainerImportMuxed,
                         ::testing::Values(MuxedClip{"program.mpg", true, true, 25 << 16},
                                           MuxedClip{"transport.ts", true, true, 25 << 16},
                                           MuxedClip{"video.m2v", true, false, 25 << 16},
                                           MuxedClip{"sound.mpg", false, true, 0}),
                         [](const ::testing::TestParamInfo<MuxedClip> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

class ContainerImportDamage : public TemporaryFolderTest {};

// Failing to find or open the file is reported as fnfErr, which the tests accept nowhere, so it
// can't pass for a refused container. The file is closed whether or not a movie came of it, and
// the movie's samples are read after that.
OSErr openMovie(const std::string &path, Movie &movie) {
    FSSpec spec{};
    SInt16 file = -1;
    if (FSSpecMakeFromPath(path.c_str(), &spec) != noErr || OpenMovieFile(&spec, &file, fsRdPerm) != noErr) {
        return fnfErr;
    }
    const OSErr status = NewMovieFromFile(&movie, file, nullptr, nullptr, newMovieActive, nullptr);
    CloseMovieFile(file);
    return status;
}

// Containers are outside input: a cut or scribbled copy opens with what can
// be read, or is refused, and every sample of what opens can be read.
TEST_F(ContainerImportDamage, DamagedContainersOpenWhatCanBeReadOrAreRefused) {
    for (const char *name : {"mjpeg.avi", "dv.dv", "mpeg2.mxf", "sound.wav", "sound.aiff", "program.mpg"}) {
        const std::string clip = readAll(movieFixture(name));
        std::string scribbled = clip;
        // Flips bits in bytes 8, 105, 202 and so on. The first eight bytes stay whole, and since
        // 0x5A isn't zero the XOR changes every byte it touches.
        for (size_t at = 8; at < scribbled.size(); at += 97) {
            scribbled[at] = char(scribbled[at] ^ 0x5A);
        }
        const struct {
            const char *what;
            std::string bytes;
        } cases[] = {
            {"header only", clip.substr(0, 64)},
            {"cut at a third", clip.substr(0, clip.size() / 3)},
            {"cut at two thirds", clip.substr(0, clip.size() * 2 / 3)},
            {"scribbled", scribbled},
        };
        for (const auto &test : cases) {
            SCOPED_TRACE(std::string(name) + ": " + test.what);
            Movie movie = nullptr;
            // The damaged copy keeps the clip's own name and so its extension.
            const OSErr status = openMovie(file(name, test.bytes), movie);
            EXPECT_TRUE(status == noErr || status == invalidMovie) << status;
            // A movie comes back exactly when the status is noErr; a refusal must leave the
            // pointer null.
            EXPECT_EQ(movie != nullptr, status == noErr);
            for (long track = 1; movie != nullptr && track <= GetMovieTrackCount(movie); ++track) {
                Media media = GetTrackMedia(GetMovieIndTrack(movie, track));
                // With linear PCM each frame is a sample, so at most 64 a track are read to keep
                // the test short. The checks sit inside sampleBytes, which is why its result is
                // dropped.
                const long count = std::min(GetMediaSampleCount(media), 64L);
                sampleBytes(media, 1, count);
            }
            DisposeMovie(movie);
        }
    }
    for (const std::string &bytes :
         {std::string(4096, '\0'), std::string("RIFF\x10\0\0\0AVI LIST") + std::string(64, 'x'),
          std::string("\0\0\1\xBA") + std::string(2048, '\xFF')}) {
        Movie movie = nullptr;
        EXPECT_EQ(openMovie(file("noise", bytes), movie), invalidMovie);
        EXPECT_EQ(movie, nullptr);
    }
}

} // namespace
