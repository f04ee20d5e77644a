/*
 * Runs several image sequences at once and checks that they do not disturb one another. Each
 * thread has its own buffers, GWorlds and pair of sequences, and pushes a flat grey frame through
 * compression, decompression and CopyBits. It then compares one byte of the result with its own
 * shade. The shades are 40, 90, 140 and 190, so a pixel from another thread would be at least 50
 * off, far beyond the tolerance of 4.
 */
#include "platform/movies/FourCharCode.h"
#include "platform/movies/ImageCompression.h"
#include "platform/movies/Movies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kFrames = 20;

// One thread's work: a 32-bit frame compressed to the type, decoded back
// through its own sequence, and copied by CopyBits, frame after frame.
bool roundTrips(OSType type, uint8_t shade) {
    constexpr int width = 32;
    constexpr int height = 16;
    std::vector<uint8_t> argb(4 * width * height, shade);
    // Both outputs start at zero, so a step that draws nothing fails the final check: 0 + 4 is
    // below even the darkest shade, 40. That check reads byte 4 * 5 + 1 = 21 of copy, the red byte
    // of the sixth pixel.
    std::vector<uint8_t> back(argb.size(), 0);
    std::vector<uint8_t> copy(argb.size(), 0);
    const Rect bounds{0, 0, height, width};
    GWorldPtr source = nullptr;
    GWorldPtr port = nullptr;
    GWorldPtr copied = nullptr;
    // The GWorlds draw directly in the vectors' memory, with rows of 4 * 32 = 128 bytes, so the
    // vectors must not be resized while the GWorlds exist.
    NewGWorldFromPtr(&source, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(argb.data()), 4 * width);
    NewGWorldFromPtr(&port, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(back.data()), 4 * width);
    NewGWorldFromPtr(&copied, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(copy.data()), 4 * width);
    // Starts as a small placeholder; beginning the compression fills it in, and the decompression
    // then reads it. The order of the two calls matters for that reason.
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
    ImageSequence compression = 0;
    ImageSequence decompression = 0;
    bool fine =
        CompressSequenceBegin(&compression, GetGWorldPixMap(source), nullptr, nullptr, nullptr, 0, FourCC("yuv2"),
                              nullptr, codecNormalQuality, codecNormalQuality, 1, nullptr, 4, desc) == noErr &&
        DecompressSequenceBeginS(&decompression, desc, nullptr, 0, port, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                 codecNormalQuality, anyCodec) == noErr;
    long worst = 0;
    fine = fine && GetMaxCompressionSize(GetGWorldPixMap(source), nullptr, 0, codecNormalQuality, type, nullptr,
                                         &worst) == noErr;
    std::vector<uint8_t> frame(static_cast<size_t>(worst));
    for (int n = 0; fine && n < kFrames; ++n) {
        // Goes in as the room in the buffer and comes back as the compressed size, so it has to be
        // set again for each frame.
        long size = long(frame.size());
        fine = CompressSequenceFrame(compression, GetGWorldPixMap(source), nullptr, 0,
                                     reinterpret_cast<Ptr>(frame.data()), &size, nullptr, nullptr) == noErr &&
               DecompressSequenceFrameS(decompression, reinterpret_cast<Ptr>(frame.data()), size, 0, nullptr,
                                        nullptr) == noErr;
        CopyBits(*GetGWorldPixMap(port), *GetGWorldPixMap(copied), &bounds, &bounds, 0, nullptr);
        // CopyBits returns nothing; QDError is how its failure is noticed.
        fine = fine && QDError() == noErr;
    }
    CDSequenceEnd(compression);
    CDSequenceEnd(decompression);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeGWorld(source);
    DisposeGWorld(port);
    DisposeGWorld(copied);
    // Grey stays grey within a few steps.
    return fine && copy[4 * 5 + 1] + 4 >= shade && copy[4 * 5 + 1] <= shade + 4;
}

TEST(ImageSequenceConcurrency, SequencesOnSeveralThreadsKeepToThemselves) {
    ASSERT_EQ(EnterMovies(), noErr);
    std::vector<std::thread> threads;
    // Ints rather than bools: vector<bool> packs its elements into shared words, and threads
    // writing neighbouring elements would race.
    std::vector<int> results(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        const OSType type = t % 2 == 0 ? FourCC("yuv2") : FourCC("jpeg");
        threads.emplace_back(
            [t, type, &results] { results[size_t(t)] = roundTrips(type, uint8_t(40 + 50 * t)) ? 1 : 0; });
    }
    // Results may be read only after every thread has been joined.
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(results, std::vector<int>(kThreads, 1));
}

} // namespace
