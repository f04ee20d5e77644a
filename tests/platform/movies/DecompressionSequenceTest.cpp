/*
 * Runs decompression sequences from source pixels or movie samples into worlds whose buffers the
 * tests can read. A sequence is begun with an image description and a port, fed frames, and ended;
 * the outcome is then compared with known colours, with a registered client's output, or with
 * frames decoded by ffmpeg. EnterMovies comes first in each test. The client's request counts are
 * the one piece of state shared outside a test's own body, so they are reset before each use.
 */
#include "platform/movies/ComponentCalls.h"
#include "platform/movies/FourCharCode.h"
#include "platform/movies/ImageCodec.h"
#include "platform/movies/ImageCompression.h"
#include "platform/movies/MediaSamples.h"
#include "platform/movies/Movies.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/OpenedMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tessik::testing::movieFixture;
using tessik::testing::OpenedMovie;

// A world over its own pixels.
struct World {
    // The format is a four-character code or a plain depth such as 32 or 8, and the caller gives
    // the bytes a pixel to match. The world draws into the vector's storage, which must therefore
    // keep its size while the world exists.
    World(OSType format, int width, int height, int pixelBytes, uint8_t fill = 0)
        : rowBytes(width * pixelBytes), pixels(size_t(rowBytes) * size_t(height), fill) {
        const Rect bounds{0, 0, SInt16(height), SInt16(width)};
        EXPECT_EQ(NewGWorldFromPtr(&world, format, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                                   rowBytes),
                  noErr);
    }
    // Runs before the members are destroyed, so the world goes while its pixels still exist.
    ~World() { DisposeGWorld(world); }
    World(const World &) = delete;
    World &operator=(const World &) = delete;
    // For packed 4:2:2 formats a pixel counts as two bytes, so an even x points at the start of a
    // pair's four bytes and an odd x at their middle.
    const uint8_t *at(int x, int y, int pixelBytes) const {
        return pixels.data() + size_t(y) * size_t(rowBytes) + size_t(x) * size_t(pixelBytes);
    }
    // Has to stay declared before the pixels, whose size is computed from it during construction.
    int rowBytes;
    std::vector<uint8_t> pixels;
    GWorldPtr world = nullptr;
};

// A description of the world's pixels, optionally tagged BT.709.
ImageDescriptionHandle describe(const World &world, bool bt709 = false) {
    // The caller owns the handle returned and disposes of it.
    ImageDescriptionHandle description = nullptr;
    EXPECT_EQ(MakeImageDescriptionForPixMap(GetGWorldPixMap(world.world), &description), noErr);
    if (bt709) {
        // The extension's body: its type, then three big-endian 16-bit codes for primaries,
        // transfer function and matrix. Code 1 means BT.709 in each.
        const unsigned char nclc[] = {'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, 1};
        Handle colour = NewHandle(sizeof nclc);
        std::memcpy(*colour, nclc, sizeof nclc);
        EXPECT_EQ(AddImageDescriptionExtension(description, colour, FourCC("colr")), noErr);
        DisposeHandle(colour);
    }
    return description;
}

// Four bytes hold two pixels, Cb Y0 Cr Y1, which share their chroma. Giving both the same luma
// makes the frame one flat colour.
void fill2vuy(World &frame, uint8_t y, uint8_t cb, uint8_t cr) {
    for (size_t at = 0; at + 4 <= frame.pixels.size(); at += 4) {
        frame.pixels[at] = cb;
        frame.pixels[at + 1] = y;
        frame.pixels[at + 2] = cr;
        frame.pixels[at + 3] = y;
    }
}

// Draws one frame of source's pixels into port through a new sequence.
OSErr drawOnce(World &source, bool bt709, World &port, const MatrixRecord *matrix = nullptr, RgnHandle mask = nullptr) {
    // The result is the first failure of beginning or drawing. A sequence that never began isn't
    // ended, and ending is checked apart so that it can't hide the frame's status. The description
    // is freed on either path.
    ImageDescriptionHandle description = describe(source, bt709);
    ImageSequence sequence = 0;
    OSErr status =
        DecompressSequenceBeginS(&sequence, description, nullptr, 0, port.world, nullptr, nullptr,
                                 const_cast<MatrixRecord *>(matrix), 0, mask, 0x400, codecNormalQuality, anyCodec);
    if (status == noErr) {
        status = DecompressSequenceFrameS(sequence, reinterpret_cast<Ptr>(source.pixels.data()),
                                          long(source.pixels.size()), 0, nullptr, nullptr);
        EXPECT_EQ(CDSequenceEnd(sequence), noErr);
    }
    DisposeHandle(reinterpret_cast<Handle>(description));
    return status;
}

// Compares four consecutive bytes, so the pointer needs four readable bytes and the list four
// values. They needn't be ARGB: a pair of 4:2:2 pixels fits as well.
void expectNear(const uint8_t *argb, std::vector<int> expected, int tolerance) {
    for (size_t channel = 0; channel < 4; ++channel) {
        EXPECT_NEAR(argb[channel], expected[channel], tolerance) << "channel " << channel;
    }
}

TEST(DecompressionSequence, YCbCrReachesARGBByItsMatrix) {
    ASSERT_EQ(EnterMovies(), noErr);
    // The same BT.709 red is drawn three ways. An untagged frame of 16 rows is read as BT.601,
    // where red becomes 1.164 * (63 - 16) + 1.596 * (240 - 128), about 233, and green falls below
    // 0 and is clamped. With the tag, or untagged at 720 rows, the BT.709 matrix gives pure red.
    const struct {
        const char *what;
        int rows;
        bool tagged;
        uint8_t y, cb, cr;
        std::vector<int> argb;
    } cases[] = {
        {"white", 16, false, 235, 128, 128, {255, 255, 255, 255}},
        {"BT.601 red", 16, false, 81, 90, 240, {255, 255, 0, 0}},
        {"BT.709 red, tagged", 16, true, 63, 102, 240, {255, 255, 0, 0}},
        {"BT.709 red read as BT.601", 16, false, 63, 102, 240, {255, 233, 0, 2}},
        {"BT.709 red at 720 rows", 720, false, 63, 102, 240, {255, 255, 0, 0}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        World source(FourCC("2vuy"), 16, test.rows, 2);
        fill2vuy(source, test.y, test.cb, test.cr);
        World port(32, 16, test.rows, 4);
        ASSERT_EQ(drawOnce(source, test.tagged, port), noErr);
        // One pixel from the middle rows is enough, as the source is a single colour. The
        // tolerance of 3 leaves room for rounding in the 8-bit values.
        expectNear(port.at(5, test.rows / 2, 4), test.argb, 3);
    }
}

TEST(DecompressionSequence, ScalesMovesAndMasksIntoThePort) {
    ASSERT_EQ(EnterMovies(), noErr);
    World source(FourCC("2vuy"), 4, 4, 2);
    fill2vuy(source, 235, 128, 128);
    World port(32, 12, 12, 4);
    const Rect from{0, 0, 4, 4};
    const Rect to{2, 2, 10, 10};
    MatrixRecord matrix{};
    // Maps 4 pixels onto 8, a scale of two, and moves them by 2, so the frame covers 2 to 9 both
    // ways. The mask keeps columns below 6, which leaves columns 2 to 5 of rows 2 to 9.
    RectMatrix(&matrix, &from, &to);
    RgnHandle mask = NewRgn();
    const Rect left{0, 0, 12, 6};
    RectRgn(mask, &left);
    ASSERT_EQ(drawOnce(source, false, port, &matrix, mask), noErr);
    DisposeRgn(mask);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool drawn = x >= 2 && x < 6 && y >= 2 && y < 10;
            // Byte 1 of an ARGB pixel is red: 255 where the white frame landed, 0 where the port
            // kept its first fill.
            EXPECT_EQ(port.at(x, y, 4)[1], drawn ? 255 : 0) << x << "," << y;
        }
    }
}

TEST(DecompressionSequence, ConvertsOwnPixelFormats) {
    ASSERT_EQ(EnterMovies(), noErr);
    // 'yuv2' white: full-range luma 255, signed chroma 0.
    World yuv2(FourCC("yuv2"), 4, 2, 2);
    std::fill(yuv2.pixels.begin(), yuv2.pixels.end(), 0);
    // Luma sits in the even bytes and chroma in the odd ones, which stay 0, the neutral value of
    // signed chroma.
    for (size_t at = 0; at < yuv2.pixels.size(); at += 2) {
        yuv2.pixels[at] = 255;
    }
    World port(32, 4, 2, 4);
    ASSERT_EQ(drawOnce(yuv2, false, port), noErr);
    expectNear(port.at(1, 1, 4), {255, 255, 255, 255}, 1);
    // 'r408' white: alpha 255, zero-biased luma 219, signed chroma 0; and
    // 'r4fl' white as floats 1, 1, 0, 0.
    World r408(FourCC("r408"), 4, 2, 4);
    for (size_t at = 0; at < r408.pixels.size(); at += 4) {
        r408.pixels[at] = 255;
        // Video white is 235 and black 16; with the bias taken off, white is 235 - 16 = 219.
        r408.pixels[at + 1] = 219;
        r408.pixels[at + 2] = 0;
        r408.pixels[at + 3] = 0;
    }
    ASSERT_EQ(drawOnce(r408, false, port), noErr);
    expectNear(port.at(2, 1, 4), {255, 255, 255, 255}, 1);
    World r4fl(FourCC("r4fl"), 4, 2, 16);
    for (size_t at = 0; at < r4fl.pixels.size(); at += 16) {
        const float white[4] = {1.0F, 1.0F, 0.0F, 0.0F};
        // Copying the bytes avoids treating byte storage as an array of floats.
        std::memcpy(&r4fl.pixels[at], white, sizeof white);
    }
    // The draws before left the port white, so it is cleared to make sure that the white found
    // next comes from this conversion.
    std::fill(port.pixels.begin(), port.pixels.end(), 0);
    ASSERT_EQ(drawOnce(r4fl, false, port), noErr);
    expectNear(port.at(3, 0, 4), {255, 255, 255, 255}, 1);
    // 32-bit ARGB is copied as it is, alpha included.
    World argb(32, 4, 2, 4);
    for (size_t at = 0; at < argb.pixels.size(); at += 4) {
        argb.pixels[at] = 0x40;
        argb.pixels[at + 1] = 10;
        argb.pixels[at + 2] = 20;
        argb.pixels[at + 3] = 30;
    }
    ASSERT_EQ(drawOnce(argb, false, port), noErr);
    // The tolerance is 0, and an alpha of 0x40 would show up if it were forced to opaque or
    // multiplied into the colours.
    expectNear(port.at(3, 0, 4), {0x40, 10, 20, 30}, 0);
}

TEST(DecompressionSequence, DrawsIntoYCbCrPorts) {
    ASSERT_EQ(EnterMovies(), noErr);
    // '2vuy' into a '2vuy' port whose rows are longer than the frame's:
    // the bytes arrive as they are.
    World source(FourCC("2vuy"), 16, 8, 2);
    for (size_t at = 0; at < source.pixels.size(); ++at) {
        // Values run from 16 to 235 and repeat only after 220 bytes, so neighbouring rows differ:
        // the first starts with 16, the second, 32 bytes on, with 16 + 1184 % 220 = 100. A row
        // copied to the wrong place would be noticed.
        source.pixels[at] = uint8_t(16 + (at * 37) % 220);
    }
    World wide(FourCC("2vuy"), 24, 8, 2, 0x11);
    ASSERT_EQ(drawOnce(source, false, wide), noErr);
    for (int y = 0; y < 8; ++y) {
        // The frame's row is 16 * 2 = 32 bytes, the port's 48. Pixel 16 is the first beyond the
        // frame and has to keep the port's fill.
        EXPECT_EQ(0, std::memcmp(wide.at(0, y, 2), source.at(0, y, 2), 32)) << y;
        EXPECT_EQ(*wide.at(16, y, 2), 0x11) << y;
    }
    // ARGB white becomes video-range white in 'yuvs' (Y0 Cb Y1 Cr).
    World white(32, 4, 2, 4, 0xFF);
    World yuvs(FourCC("yuvs"), 4, 2, 2);
    ASSERT_EQ(drawOnce(white, false, yuvs), noErr);
    expectNear(yuvs.at(0, 1, 2), {235, 128, 235, 128}, 1);
    // A mask edge inside a pixel pair stays within the port.
    World masked(FourCC("2vuy"), 6, 2, 2);
    RgnHandle mask = NewRgn();
    // Columns 1 and 2 are kept, so the mask starts in the middle of the first pair and ends in the
    // middle of the second. The source is also larger than this port, and its last column must
    // still be untouched.
    const Rect part{0, 1, 2, 3};
    RectRgn(mask, &part);
    ASSERT_EQ(drawOnce(source, false, masked, nullptr, mask), noErr);
    DisposeRgn(mask);
    EXPECT_EQ(*masked.at(5, 1, 2), 0);
}

TEST(DecompressionSequence, RefusesWhatNothingDecodes) {
    ASSERT_EQ(EnterMovies(), noErr);
    World source(FourCC("zzzz"), 4, 4, 4);
    World port(32, 4, 4, 4);
    EXPECT_EQ(drawOnce(source, false, port), noCodecErr);
    // No built-in writes into an 8-bit port.
    World twovuy(FourCC("2vuy"), 4, 4, 2);
    World grey(8, 4, 4, 1);
    EXPECT_EQ(drawOnce(twovuy, false, grey), noCodecErr);
    // No sequence was begun under this number; drawing with it and ending it both report paramErr.
    EXPECT_EQ(DecompressSequenceFrameS(987654, nullptr, 0, 0, nullptr, nullptr), paramErr);
    EXPECT_EQ(CDSequenceEnd(987654), paramErr);
    // Too few bytes for the frame's rows.
    ImageDescriptionHandle description = describe(twovuy);
    ImageSequence sequence = 0;
    ASSERT_EQ(DecompressSequenceBeginS(&sequence, description, nullptr, 0, port.world, nullptr, nullptr, nullptr, 0,
                                       nullptr, 0, codecNormalQuality, anyCodec),
              noErr);
    // Beginning succeeds because the description is sound. The shortage shows only with the data:
    // 4 bytes against 4 rows of 8. The sequence outlives the failed frame and is still ended.
    EXPECT_EQ(DecompressSequenceFrameS(sequence, reinterpret_cast<Ptr>(twovuy.pixels.data()), 4, 0, nullptr, nullptr),
              codecBadDataErr);
    EXPECT_EQ(CDSequenceEnd(sequence), noErr);
    DisposeHandle(reinterpret_cast<Handle>(description));
}

// A client decompressor of '2vuy' that writes every pixel as one ARGB word.
struct ClientRequests {
    int info = 0;
    int pre = 0;
    int band = 0;
    ComponentResult preAnswer = noErr;
};
// Global because the entry point is a plain function that gets only the request and a storage
// handle. The test replaces it with a fresh value before each count.
ClientRequests gClient;

// Answers by the request's selector and counts the three the test looks at. Other requests are
// answered with noErr, so the component can be opened and closed without code of its own.
ComponentResult clientEntry(ComponentParameters *params, Handle) {
    switch (params->what) {
    case kImageCodecGetCodecInfoSelect:
        ++gClient.info;
        return noErr;
    case kImageCodecPreDecompressSelect:
        ++gClient.pre;
        return gClient.preAnswer;
    case kImageCodecBandDecompressSelect: {
        ++gClient.band;
        auto *p = reinterpret_cast<CodecDecompressParams *>(params->params[0]);
        // Writes through the destination map it is handed, which may be the port or a buffer in
        // between. The loops take the bounds to start at 0, 0 and a pixel to be four bytes.
        const PixMap &out = p->dstPixMap;
        for (int y = 0; y < out.bounds.bottom; ++y) {
            for (int x = 0; x < out.bounds.right; ++x) {
                uint8_t *pixel = reinterpret_cast<uint8_t *>(out.baseAddr) + y * out.rowBytes + 4 * x;
                const uint8_t word[] = {0xFF, 0x10, 0x20, 0x30};
                std::memcpy(pixel, word, 4);
            }
        }
        return noErr;
    }
    default:
        return noErr;
    }
}

TEST(DecompressionSequence, AClientDecompressorComesBeforeTheBuiltIn) {
    ASSERT_EQ(EnterMovies(), noErr);
    const ComponentDescription description{decompressorComponentType, FourCC("2vuy"), FourCC("tEst"), 0, 0};
    // From here until it is unregistered, the client competes with the built-in decompressor for
    // the same format.
    const Component client = RegisterComponent(&description, clientEntry, 1, nullptr, nullptr, nullptr);
    World source(FourCC("2vuy"), 4, 4, 2);
    fill2vuy(source, 235, 128, 128);
    ImageDescriptionHandle desc = describe(source);
    // Into the port itself at its own size, then scaled up twice.
    World same(32, 4, 4, 4);
    World larger(32, 8, 8, 4);
    for (World *port : {&same, &larger}) {
        // Clears the counts of the round before, since the checks below expect totals for one
        // sequence.
        gClient = ClientRequests{};
        const Rect from{0, 0, 4, 4};
        const Rect to{0, 0, SInt16(port == &same ? 4 : 8), SInt16(port == &same ? 4 : 8)};
        MatrixRecord matrix{};
        RectMatrix(&matrix, &from, &to);
        ImageSequence sequence = 0;
        ASSERT_EQ(DecompressSequenceBeginS(&sequence, desc, nullptr, 0, port->world, nullptr, nullptr, &matrix, 0,
                                           nullptr, 0, codecNormalQuality, anyCodec),
                  noErr);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(DecompressSequenceFrameS(sequence, reinterpret_cast<Ptr>(source.pixels.data()),
                                               long(source.pixels.size()), 0, nullptr, nullptr),
                      noErr);
        }
        EXPECT_EQ(CDSequenceEnd(sequence), noErr);
        // Three frames go through one sequence: the codec is asked about itself and prepared once,
        // and draws once a frame.
        EXPECT_EQ(gClient.info, 1);
        EXPECT_EQ(gClient.pre, 1);
        EXPECT_EQ(gClient.band, 3);
        // Looks at the last column, 3 or 7. In the larger port that column is filled only if the
        // client's picture was scaled to the full width.
        expectNear(port->at(port == &same ? 3 : 7, 2, 4), {0xFF, 0x10, 0x20, 0x30}, 1);
    }
    // A client that declines leaves the frame to the built-in.
    gClient = ClientRequests{};
    // Set after the reset, which would put the answer back to noErr. Declining while preparing
    // must keep the client from being asked to draw.
    gClient.preAnswer = codecUnimpErr;
    ASSERT_EQ(drawOnce(source, false, same), noErr);
    EXPECT_EQ(gClient.pre, 1);
    EXPECT_EQ(gClient.band, 0);
    // The port still held the client's colour from the first round, so white proves that the
    // built-in drew over it.
    expectNear(same.at(1, 1, 4), {255, 255, 255, 255}, 1);
    // Left registered, the client would take '2vuy' frames from other tests in the same process.
    EXPECT_EQ(UnregisterComponent(client), noErr);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// The frame ffmpeg itself decodes from a clip, as ARGB through the
// Y'CbCr matrix named.
std::vector<uint8_t> ffmpegFrame(const std::string &path, int index, const std::string &matrix = "bt601") {
    // Writes one raw frame beside the clip and reads it back. Raw video has no header, so the file
    // is width * height * 4 bytes and compares directly with a port's pixels. The index counts
    // from 0 in the order ffmpeg outputs frames, and its comma is escaped because a filter chain
    // would otherwise split there.
    const std::string out = path + "." + std::to_string(index) + ".argb";
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + path + "' -vf 'select=eq(n\\," +
                                std::to_string(index) + "),scale=in_color_matrix=" + matrix +
                                ":flags=bilinear+full_chroma_int' -frames:v 1 -f rawvideo -pix_fmt argb '" + out + "'";
    EXPECT_EQ(tessik::testing::runCommand(command), 0);
    const std::string bytes = tessik::testing::readAll(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The mean over all bytes, alpha included, so 1.0 is one level a byte on average. Unequal sizes
// are reported and the common part compared. An empty first buffer gives 255, the largest
// difference possible, instead of dividing by zero.
double meanDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        sum += std::abs(int(a[i]) - int(b[i]));
    }
    return a.empty() ? 255.0 : sum / double(a.size());
}

// One sample of a video media, with its description.
struct Sample {
    std::vector<uint8_t> bytes;
    TimeValue64 displayTime = 0;
};

// The handle starts empty, is filled by the call and passes to the caller, who disposes of it.
ImageDescriptionHandle descriptionOf(Media media) {
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(description));
    return reinterpret_cast<ImageDescriptionHandle>(description);
}

// Lists the samples by number, which is decoding order. The media time is used only to fetch the
// data; the display time is kept, as it differs where frames are reordered.
std::vector<Sample> samplesOf(Media media) {
    std::vector<Sample> samples;
    Handle bytes = NewHandle(0);
    for (long n = 1; n <= GetMediaSampleCount(media); ++n) {
        TimeValue time = 0;
        SampleNumToMediaTime(media, n, &time, nullptr);
        long size = 0;
        EXPECT_EQ(GetMediaSample(media, bytes, 0, &size, time, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
                  noErr);
        Sample sample;
        // Copied out at once, because the next round reads into the same handle.
        sample.bytes.assign(*bytes, *bytes + size);
        SampleNumToMediaDisplayTime(media, n, &sample.displayTime, nullptr);
        samples.push_back(std::move(sample));
    }
    DisposeHandle(bytes);
    return samples;
}

TEST(DecompressionSequence, DecodesClipsAsFFmpegDoes) {
    ASSERT_EQ(EnterMovies(), noErr);
    const struct {
        const char *clip;
        OSType codec;
        int frame;
        const char *matrix;
        double tolerance;
    } cases[] = {
        {"raw32.mov", FourCC("raw "), 3, "bt601", 0.0},  {"2vuy.mov", FourCC("2vuy"), 5, "bt601", 1.0},
        {"jpeg.mov", FourCC("jpeg"), 2, "bt601", 1.0},   {"dv.mov", FourCC("dvc "), 3, "bt601", 1.0},
        {"dv-pal.mov", FourCC("dvcp"), 2, "bt601", 1.0}, {"dvh5.mov", FourCC("dvh5"), 1, "bt709", 1.0},
    };
    // The frame number picks both the sample, in stored order, and ffmpeg's frame, in output
    // order. The two agree only for clips whose frames aren't reordered, so such a clip doesn't
    // belong in this table.
    for (const auto &test : cases) {
        SCOPED_TRACE(test.clip);
        const std::string path = movieFixture(test.clip);
        OpenedMovie movie(path);
        const Media media = movie.media(1);
        ImageDescriptionHandle description = descriptionOf(media);
        EXPECT_EQ((*description)->cType, test.codec);
        const int width = (*description)->width;
        const int height = (*description)->height;
        std::vector<Sample> samples = samplesOf(media);
        ASSERT_GT(samples.size(), size_t(test.frame));
        World port(32, width, height, 4);
        ImageSequence sequence = 0;
        ASSERT_EQ(DecompressSequenceBeginS(&sequence, description, nullptr, 0, port.world, nullptr, nullptr, nullptr, 0,
                                           nullptr, 0, codecNormalQuality, anyCodec),
                  noErr);
        Sample &sample = samples[size_t(test.frame)];
        ASSERT_EQ(DecompressSequenceFrameS(sequence, reinterpret_cast<Ptr>(sample.bytes.data()),
                                           long(sample.bytes.size()), 0, nullptr, nullptr),
                  noErr);
        EXPECT_EQ(CDSequenceEnd(sequence), noErr);
        EXPECT_LE(meanDifference(port.pixels, ffmpegFrame(path, test.frame, test.matrix)), test.tolerance);
        DisposeHandle(reinterpret_cast<Handle>(description));
    }
}

// Feeds every sample in decoding order with its display time, then empties the decoder, and checks
// that frames came out in display order under their own stamps.
TEST(DecompressionSequence, ReorderedFramesComeBackByTheirStamps) {
    ASSERT_EQ(EnterMovies(), noErr);
    const std::string path = movieFixture("h264.mov");
    OpenedMovie movie(path);
    const Media media = movie.media(1);
    ImageDescriptionHandle description = descriptionOf(media);
    const std::vector<Sample> samples = samplesOf(media);
    ASSERT_GT(samples.size(), 10u);
    World port(32, 64, 64, 4);
    ImageSequence sequence = 0;
    ASSERT_EQ(DecompressSequenceBeginS(&sequence, description, nullptr, 0, port.world, nullptr, nullptr, nullptr, 0,
                                       nullptr, 0, codecNormalQuality, anyCodec),
              noErr);
    std::vector<TimeValue64> arrived;
    std::vector<uint8_t> firstFrame;
    // Records a frame that was drawn and tells whether there was one. A decoder waiting for later
    // frames answers codecNothingToBlitErr, which is no failure here.
    const auto keep = [&](OSErr status) {
        if (status == codecNothingToBlitErr) {
            return false;
        }
        EXPECT_EQ(status, noErr);
        // A value outside the expected stamps, so a time that was never set fails the final
        // comparison.
        TimeValue64 stamp = -2;
        EXPECT_EQ(CDSequenceGetFrameTime(sequence, &stamp), noErr);
        if (arrived.empty()) {
            // Later frames overwrite the port, so the first has to be copied as it arrives.
            firstFrame = port.pixels;
        }
        arrived.push_back(stamp);
        return true;
    };
    for (const Sample &sample : samples) {
        const ICMFrameTimeRecord time{sample.displayTime, GetMediaTimeScale(media), 0};
        keep(DecompressSequenceFrameWhen(sequence, reinterpret_cast<Ptr>(const_cast<uint8_t *>(sample.bytes.data())),
                                         long(sample.bytes.size()), 0, nullptr, nullptr, &time));
    }
    // A call without data feeds nothing and brings out a frame still held back; it is repeated
    // until none is left.
    while (keep(DecompressSequenceFrameS(sequence, nullptr, 0, 0, nullptr, nullptr))) {
    }
    EXPECT_EQ(CDSequenceEnd(sequence), noErr);
    std::vector<TimeValue64> displayTimes;
    for (const Sample &sample : samples) {
        displayTimes.push_back(sample.displayTime);
    }
    // Sorted display times are the expected order of arrival. Comparing whole lists also catches a
    // frame lost, repeated or given another's stamp.
    std::sort(displayTimes.begin(), displayTimes.end());
    EXPECT_EQ(arrived, displayTimes);
    EXPECT_LE(meanDifference(firstFrame, ffmpegFrame(path, 0)), 1.0);
    DisposeHandle(reinterpret_cast<Handle>(description));
}

} // namespace
