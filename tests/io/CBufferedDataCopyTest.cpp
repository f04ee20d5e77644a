/*
 * Runs the buffered copier over files, dummy streams and special test streams, with most tests
 * repeated for each variant of buffer count. A copier is made by the factory, given one copy with
 * initiateCopy, which works in the background, and then asked for progress or waited for. The
 * tests cover exact copies, sources and destinations that end early, writes that fall short, and
 * stopping by kill or by dropping the last reference. A failure inside a worker surfaces as an
 * exception from the calls that ask for progress, until kill clears it.
 */
#include "tessik/io/CBufferedDataCopy.h"

#include "tessik/io/internal/CBufferedDataCopy_1Thread.h"
#include "tessik/io/internal/CBufferedDataCopy_2Thread.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/io/support/CBufferedDataCopyTestSupport.h"
#include "tests/io/support/StreamTestSupport.h"
#include "tests/support/ConcurrencyTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using concurrency_test::waitUntil;
using copy_test::CopierRef;
using copy_test::kThreadTerminated;
using copy_test::patterned;
using copy_test::ranOutOfData;
using copy_test::Variant;
using stream_test::openStream;
using stream_test::readFile;
using stream_test::writeFile;
using tessik::CBufferedDataCopy;
using tessik::CInputOutputStreamRef;
using tessik::CIOStreamMode;
using tessik::testing::expectException;
using tessik::testing::TemporaryFolder;

namespace {

constexpr uint32_t kRanOutKind = tessik::kinds::kStreamOutOfData;
constexpr uint32_t kWriteFailedKind = tessik::kinds::kFileWrite;
constexpr int kNewFile = CIOStreamMode::kWrite | CIOStreamMode::kCreate | CIOStreamMode::kTruncate;

// Source and destination have fixed names in one temporary folder, so a test may run several
// copies in turn but not two file copies at the same time.
class BufferedDataCopyConcurrency : public ::testing::TestWithParam<Variant> {
  protected:
    CopierRef makeCopier(int bufferSize) const {
        return CBufferedDataCopy::NewBufferedDataCopy(bufferSize, GetParam().bufferCount);
    }

    // Replaces the contents of the earlier source file, so a loop can call it once for each case.
    CInputOutputStreamRef sourceFile(const std::string &contents) {
        writeFile(m_folder.file("source"), contents);
        return openStream("file://" + m_folder.file("source"), CIOStreamMode::kRead);
    }

    // Truncation matters when cases share the folder: a shorter copy must not leave bytes of a
    // longer one behind.
    CInputOutputStreamRef destinationFile() { return openStream("file://" + destinationPath(), kNewFile); }

    std::string destinationPath() const { return m_folder.file("destination"); }

    // Runs a copy to its end and expects its failure, from every operation
    // that asks for progress.
    static void expectCopyFails(const CopierRef &copier, uint32_t kind, const std::string &message) {
        // Each report of the same failure adds the suffix once more, so the three calls expect it
        // once, twice and three times. Their order must stay as it is, and the copier must not
        // have reported its failure before this check.
        expectException([&] { copier->waitUntilDone(); }, kind, message + kThreadTerminated);
        expectException([&] { copier->isDone(); }, kind, message + kThreadTerminated + kThreadTerminated);
        expectException([&] { copier->bytesCompleted(); }, kind,
                        message + kThreadTerminated + kThreadTerminated + kThreadTerminated);
    }

    TemporaryFolder m_folder;
};

INSTANTIATE_TEST_SUITE_P(Variants, BufferedDataCopyConcurrency, ::testing::ValuesIn(copy_test::kVariants),
                         copy_test::variantName);

} // namespace

// Counts of one or less, even negative ones, give the single-thread copier; 2 and more give the
// two-thread one.
TEST(BufferedDataCopyConcurrency, TheFactoryPicksTheVariantByTheBufferCount) {
    for (const int32_t count : {-1, 0, 1}) {
        const CopierRef copier(CBufferedDataCopy::NewBufferedDataCopy(10240, count));
        EXPECT_NE(dynamic_cast<CBufferedDataCopy_1Thread *>(copier.get()), nullptr) << count;
    }
    for (const int32_t count : {2, 8}) {
        const CopierRef copier(CBufferedDataCopy::NewBufferedDataCopy(10240, count));
        EXPECT_NE(dynamic_cast<CBufferedDataCopy_2Thread *>(copier.get()), nullptr) << count;
    }
    CBufferedDataCopy *fresh = CBufferedDataCopy::NewBufferedDataCopy(10240, 1);
    EXPECT_EQ(fresh->CountReferences(), 0) << "the caller takes the new copier into a reference";
    // The factory returns an object with no references, so without this one nothing would release
    // it.
    const CopierRef taken(fresh);
}

// The two variants refuse at different times: with two buffers the factory itself throws, while
// with one buffer the copier is made and the error comes from initiateCopy.
TEST(BufferedDataCopyConcurrency, ABufferSizeBelowOneIsRefused) {
    const std::string message = "transfer buffer size must be greater than zero (0)";
    expectException([] { CopierRef(CBufferedDataCopy::NewBufferedDataCopy(0, 2)); }, tessik::kinds::kParam, message);
    const CopierRef copier(CBufferedDataCopy::NewBufferedDataCopy(0, 1));
    expectException(
        [&] {
            copier->initiateCopy(openStream("dummy://0", CIOStreamMode::kRead),
                                 openStream("dummy://0", CIOStreamMode::kWrite), 10, 0);
        },
        tessik::kinds::kParam, message);
}

TEST_P(BufferedDataCopyConcurrency, BeforeACopyThereIsNothingToReport) {
    const CopierRef copier = makeCopier(4096);
    EXPECT_EQ(copier->readThroughput(), 0.0);
    EXPECT_EQ(copier->writeThroughput(), 0.0);
    EXPECT_EQ(copier->bytesCompleted(), 0);
    // A copier without a copy counts as done, so the wait below returns instead of blocking for
    // work that was not started.
    EXPECT_TRUE(copier->isDone());
    copier->waitUntilDone();
}

TEST_P(BufferedDataCopyConcurrency, FileToFileCopiesAreByteExact) {
    struct Case {
        size_t sourceSize;
        int bufferSize;
        long long count;
    };
    // The cases cover a partly filled last buffer, a source longer than the count, and one-byte
    // buffers. In the large case 3 MiB fill 48 buffers of 65536, and the last 17 bytes go into one
    // more.
    const Case cases[] = {
        {25, 10, 25},                            // buffers of 10, 10 and 5 valid bytes
        {10000, 4096, 10000},                    // 4096, 4096, 1808
        {40, 10, 25},                            // the source goes on past the count
        {(3 << 20) + 17, 65536, (3 << 20) + 17}, // many buffers round the queues
        {1000, 1, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceSize << " bytes, buffers of " << c.bufferSize);
        const std::string data = patterned(c.sourceSize);
        // A copier carries out one copy only, so each case needs a new one.
        const CopierRef copier = makeCopier(c.bufferSize);
        copier->initiateCopy(sourceFile(data), destinationFile(), c.count, 0);
        copier->waitUntilDone();
        EXPECT_TRUE(copier->isDone());
        EXPECT_EQ(copier->bytesCompleted(), c.count);
        EXPECT_GT(copier->readThroughput(), 0.0);
        EXPECT_GT(copier->writeThroughput(), 0.0);
        // The comparison is with the first count bytes: for the 40-byte source only 25 may arrive.
        EXPECT_TRUE(readFile(destinationPath()) == data.substr(0, size_t(c.count)));
    }
}

TEST_P(BufferedDataCopyConcurrency, ACountOfZeroIsDoneAtOnce) {
    const CopierRef copier = makeCopier(4096);
    copier->initiateCopy(sourceFile("data"), destinationFile(), 0, 0);
    // Asked before any wait: with nothing to move, the copy must not depend on a worker having run
    // first.
    EXPECT_TRUE(copier->isDone());
    copier->waitUntilDone();
    EXPECT_EQ(copier->bytesCompleted(), 0);
    // The destination was created when its stream was opened, so it exists and is empty.
    EXPECT_EQ(readFile(destinationPath()), "");
}

TEST_P(BufferedDataCopyConcurrency, ADummySourceWritesZeros) {
    // 12293 bytes make three full buffers and a fourth with 5 valid bytes, so zeros left over in
    // the last buffer must not be written.
    const long long count = 3 * 4096 + 5;
    const CopierRef copier = makeCopier(4096);
    copier->initiateCopy(openStream("dummy://0", CIOStreamMode::kRead), destinationFile(), count, 0);
    copier->waitUntilDone();
    EXPECT_TRUE(readFile(destinationPath()) == std::string(size_t(count), '\0'));
}

TEST_P(BufferedDataCopyConcurrency, ABillionBytesPassThroughDummies) {
    const long long billion = 1000000000;
    // Size 0 is a dummy without an end. The other size equals the count, which checks that
    // reaching the exact end of both streams is not taken for running out.
    for (const char *size : {"0", "1000000000"}) {
        SCOPED_TRACE(size);
        // Buffers of 1 MiB do not divide the count evenly: 953 full ones are followed by one with
        // 707072 bytes.
        const CopierRef copier = makeCopier(1 << 20);
        const CInputOutputStreamRef destination = openStream(std::string("dummy://") + size, CIOStreamMode::kWrite);
        copier->initiateCopy(openStream(std::string("dummy://") + size, CIOStreamMode::kRead), destination, billion, 1);
        copier->waitUntilDone();
        EXPECT_EQ(copier->bytesCompleted(), billion);
        EXPECT_GT(destination->throughput(), 0.0);
    }
}

TEST_P(BufferedDataCopyConcurrency, ASourceThatRunsOutFailsWithTheCounts) {
    struct Case {
        size_t sourceSize;
        int bufferSize;
        long long count;
    };
    // In the first case the source ends in the second buffer, after 10 and 5 bytes, and the error
    // reports 15 of 25. In the second case it ends inside the first buffer, with 100 of 150.
    for (const Case &c : {Case{15, 10, 25}, Case{100, 4096, 150}}) {
        SCOPED_TRACE(c.sourceSize);
        const CopierRef copier = makeCopier(c.bufferSize);
        copier->initiateCopy(sourceFile(patterned(c.sourceSize)), destinationFile(), c.count, 0);
        expectCopyFails(copier, kRanOutKind, ranOutOfData((long long)c.sourceSize, c.count));
        // The writer may still hold the last buffer when the reader's failure
        // is seen: what reached the destination is a true prefix of the source.
        const std::string written = readFile(destinationPath());
        // Only as many bytes as were written are compared, so the check holds whether or not the
        // last buffer got through.
        EXPECT_EQ(written, patterned(c.sourceSize).substr(0, written.size()));

        // Before the kill these calls threw the worker's failure. Afterwards they answer normally:
        // zero bytes, not done, and a wait that returns.
        copier->kill();
        EXPECT_EQ(copier->bytesCompleted(), 0) << "kill releases the workers and what they kept";
        EXPECT_FALSE(copier->isDone());
        copier->waitUntilDone();
    }
}

TEST_P(BufferedDataCopyConcurrency, AFailureEndsAWaitThatHasBegun) {
    const CopierRef copier = makeCopier(4096);
    // The gate holds the source back until it is opened, so the copy cannot fail before the wait
    // has had time to begin.
    const tessik::CSharedObjectRef<copy_test::CGateStream> gate(new copy_test::CGateStream);
    copier->initiateCopy(gate.get(), openStream("dummy://0", CIOStreamMode::kWrite), 100, 0);
    std::thread opener([&] {
        // The delay lets the main thread reach the wait, so the failure has to wake a waiter and
        // is not just found on entry.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate->open();
    });
    expectException([&] { copier->waitUntilDone(); }, kRanOutKind, ranOutOfData(0, 100) + kThreadTerminated);
    opener.join();
}

TEST_P(BufferedDataCopyConcurrency, ADestinationThatEndsFailsWithTheCounts) {
    const CopierRef sized = makeCopier(10);
    // The source holds 40 bytes for a count of 25, so the failure can come only from the
    // destination, which ends at 15.
    sized->initiateCopy(sourceFile(patterned(40)), openStream("dummy://15", CIOStreamMode::kWrite), 25, 0);
    expectCopyFails(sized, kRanOutKind, ranOutOfData(15, 25));

    // The source never ends: only the destination's end stops the copy.
    const long long count = 1000000000000;
    // With an endless source, the reader has to be stopped by the writer's failure, or the copy
    // would go on reading.
    const CopierRef endless = makeCopier(10);
    const CInputOutputStreamRef source = openStream("dummy://0", CIOStreamMode::kRead);
    endless->initiateCopy(source, openStream("dummy://10", CIOStreamMode::kWrite), count, 0);
    expectCopyFails(endless, kRanOutKind, ranOutOfData(10, count));
}

TEST_P(BufferedDataCopyConcurrency, ShortWritesAreCompleted) {
    const std::string data = patterned(1000);
    // A destination that takes only part of what it is offered makes the copier offer the rest
    // again; its limit of 1 MiB is far above the 1000 bytes of this copy.
    const tessik::CSharedObjectRef<copy_test::CTrickleStream> destination(new copy_test::CTrickleStream(3, 1 << 20));
    const CopierRef copier = makeCopier(64);
    copier->initiateCopy(sourceFile(data), destination.get(), 1000, 0);
    copier->waitUntilDone();
    EXPECT_EQ(copier->bytesCompleted(), 1000);
    EXPECT_TRUE(destination->received() == data);
}

TEST_P(BufferedDataCopyConcurrency, AWriteWithoutProgressFails) {
    const std::string data = patterned(100);
    // The destination stops accepting at 20 bytes, inside the first 64-byte buffer. A write that
    // takes nothing must be reported as an error, because trying again would loop without end.
    const tessik::CSharedObjectRef<copy_test::CTrickleStream> destination(new copy_test::CTrickleStream(7, 20));
    const CopierRef copier = makeCopier(64);
    copier->initiateCopy(sourceFile(data), destination.get(), 100, 0);
    expectCopyFails(copier, kWriteFailedKind,
                    "Write stream took no bytes before all bytes processed, amount done: 20, total: 100");
    // The 20 bytes named in the message are exactly those that arrived, in order and without
    // repeats.
    EXPECT_TRUE(destination->received() == data.substr(0, 20));
}

TEST_P(BufferedDataCopyConcurrency, KillStopsACopyInProgress) {
    const CopierRef copier = makeCopier(4096);
    // 2^50 bytes keep the copy busy for far longer than the test lasts, so it cannot finish by
    // itself.
    copier->initiateCopy(openStream("dummy://0", CIOStreamMode::kRead), openStream("dummy://0", CIOStreamMode::kWrite),
                         1LL << 50, 0);
    // Waits for the first progress, so that the kill meets workers that are really moving data.
    ASSERT_TRUE(waitUntil([&] { return copier->bytesCompleted() > 0; }));
    copier->kill();
    EXPECT_EQ(copier->bytesCompleted(), 0);
    EXPECT_FALSE(copier->isDone());
    copier->waitUntilDone();
    // A second kill finds nothing left to stop and must do no harm.
    copier->kill();
}

TEST_P(BufferedDataCopyConcurrency, ReleasingARunningCopierStopsIt) {
    CopierRef copier = makeCopier(4096);
    copier->initiateCopy(openStream("dummy://0", CIOStreamMode::kRead), openStream("dummy://0", CIOStreamMode::kWrite),
                         1LL << 50, 0);
    // Drops the last reference while the copy runs. The test has no expectation to check: it
    // passes if the assignment returns, which needs the workers to stop long before 2^50 bytes are
    // copied.
    copier = nullptr;
}

TEST_P(BufferedDataCopyConcurrency, KillReturnsSoonWhileTheWriterWaits) {
    const CopierRef copier = makeCopier(10);
    copier->initiateCopy(sourceFile(patterned(15)), destinationFile(), 25, 0);
    // Makes sure the reader has already failed at 15 of 25 bytes. A writer may then be waiting for
    // a buffer that will not come, and the kill has to wake it.
    expectException([&] { copier->waitUntilDone(); }, kRanOutKind, ranOutOfData(15, 25) + kThreadTerminated);
    const auto start = std::chrono::steady_clock::now();
    copier->kill();
    // The limit is generous, since it only has to tell a prompt return from a worker that is
    // stuck.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_P(BufferedDataCopyConcurrency, EveryWaiterReturnsWhenTheCopyCompletes) {
    // 200 MiB, or 3200 buffers, keep the copy going for a while, so that both threads have a
    // chance to be waiting when it ends.
    const long long count = 200LL << 20;
    const CopierRef copier = makeCopier(65536);
    copier->initiateCopy(openStream("dummy://0", CIOStreamMode::kRead), openStream("dummy://0", CIOStreamMode::kWrite),
                         count, 0);
    // Completion has to release both waiters; if it woke only one, the other wait or the join
    // would hang.
    std::thread other([&] { copier->waitUntilDone(); });
    copier->waitUntilDone();
    other.join();
    EXPECT_EQ(copier->bytesCompleted(), count);
}

TEST_P(BufferedDataCopyConcurrency, BadArgumentsAndASecondCopyAreRefused) {
    const CopierRef copier = makeCopier(4096);
    const CInputOutputStreamRef dummy = openStream("dummy://0", CIOStreamMode::kRead);
    expectException([&] { copier->initiateCopy(nullptr, dummy, 1, 0); }, tessik::kinds::kNullPointer,
                    "Error: source is null!");
    expectException([&] { copier->initiateCopy(dummy, nullptr, 1, 0); }, tessik::kinds::kNullPointer,
                    "Error: destination is null!");
    expectException([&] { copier->initiateCopy(dummy, dummy, -1, 0); }, tessik::kinds::kParam,
                    "count must not be negative (-1)");
    // The refusals come before the accepted call on the same copier, which shows that bad
    // arguments do not use up its one copy.
    EXPECT_EQ(copier->readThroughput(), 0.0) << "a refused copy keeps nothing";

    copier->initiateCopy(dummy, openStream("dummy://0", CIOStreamMode::kWrite), 100, 0);
    // This call may come while the first copy is running or after it has finished; it is refused
    // in both cases.
    expectException([&] { copier->initiateCopy(dummy, dummy, 100, 0); }, tessik::kinds::kParam,
                    "a copier carries out one copy: initiateCopy was already called");
    copier->waitUntilDone();
    // The refused second call must not disturb the first copy, which still completes its 100
    // bytes.
    EXPECT_EQ(copier->bytesCompleted(), 100);
}
