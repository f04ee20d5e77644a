/*
 * Exercises the samplers on a fixture system whose processors, ticks and processes are plain files
 * the tests rewrite. A processor sampler hands out a pair, newest sample first, and each new
 * sample pushes the previous one into second place. The libtop side has a single record whose seq
 * rises with each sample, so the tests use seq to count how many samples a call really took. The
 * last two tests run in child processes, because they depend on libtop not having been
 * initialised.
 */
#include "tessik/hostinfo/CLibtopSampler.h"
#include "tessik/hostinfo/CMachSampler.h"
#include "tessik/hostinfo/CSampler.h"

#include "tests/hostinfo/support/HostInfoFixture.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

namespace {

using hostinfo_testing::messageOf;

class SamplersTest : public hostinfo_testing::HostInfoFixture {
  protected:
    // Writes two processors that differ in user ticks alone, which lets a test recognise a sample
    // by those numbers.
    void putUserTicks(uint64_t first, uint64_t second) const {
        putProcessors("0-1", "0-1", {{first, 0, 0, 0}, {second, 0, 0, 0}});
    }
};

TEST_F(SamplersTest, EachMachSamplePairsWithTheOneBefore) {
    putUserTicks(1, 10);
    const tessik::CMachSamplerRef sampler(new tessik::CMachSampler);
    auto [newer, older] = sampler->samples();
    // With no earlier sample to pair with, the first one stands on both sides of the pair.
    EXPECT_EQ(newer.loads, older.loads);
    ASSERT_EQ(newer.count, 2u);
    EXPECT_EQ(newer.loads[1].cpu_ticks[CPU_STATE_USER], 10u);

    putUserTicks(2, 20);
    // The sample taken at construction moves to the older place, so processor 0 reads 2 in the
    // newer sample and 1 in the older.
    std::tie(newer, older) = sampler->sampleNow();
    EXPECT_EQ(newer.loads[0].cpu_ticks[CPU_STATE_USER], 2u);
    EXPECT_EQ(older.loads[0].cpu_ticks[CPU_STATE_USER], 1u);

    // A sample with fewer processors keeps its own count.
    put("/sys/devices/system/cpu/possible", "0\n");
    // Only the list of possible processors shrank; /proc/stat still has two lines, so the count of
    // 1 comes from that list.
    std::tie(newer, older) = sampler->sampleNow();
    EXPECT_EQ(newer.count, 1u);
    EXPECT_EQ(older.count, 2u);
    EXPECT_EQ(older.loads[1].cpu_ticks[CPU_STATE_USER], 20u);
    const auto kept = sampler->samples();
    EXPECT_EQ(kept.first.loads, newer.loads);
    EXPECT_EQ(kept.second.loads, older.loads);

    // A failed sample must leave the kept pair as it was, with the one-processor sample still the
    // newer.
    remove("/sys/devices/system/cpu");
    EXPECT_EQ(messageOf([&] { sampler->sampleNow(); }), "failed host_processor_info(PROCESSOR_CPU_LOAD_INFO");
    EXPECT_EQ(sampler->samples().first.loads, newer.loads);
}

TEST_F(SamplersTest, SnapshotModeKeepsItsSamplesUntilResampled) {
    // The tick files are not rewritten in this test, so equal or unequal loads tell whether two
    // samples are the same one, not whether their numbers agree.
    tessik::CSamplerRef snapshot(new tessik::CSampler(true));
    const uint32_t taken = snapshot->libtopSamples()->seq;
    const auto first = snapshot->machSamples();
    EXPECT_EQ(first.first.loads, first.second.loads);
    // Asking again in snapshot mode takes no sample, so seq stands still.
    EXPECT_EQ(snapshot->libtopSamples()->seq, taken);

    // One resample advances both sides: seq rises by one, and the former newest processor sample
    // becomes the older of the new pair.
    snapshot->resample();
    EXPECT_EQ(snapshot->libtopSamples()->seq, taken + 1);
    const auto second = snapshot->machSamples();
    EXPECT_NE(second.first.loads, second.second.loads);
    EXPECT_EQ(second.second.loads, first.first.loads);
    snapshot->resample();
    const auto third = snapshot->machSamples();
    EXPECT_EQ(third.second.loads, second.first.loads);

    // In live mode each request takes a sample, so two requests in a row give next and next + 1.
    tessik::CSamplerRef live(new tessik::CSampler(false));
    const uint32_t next = live->libtopSamples()->seq;
    EXPECT_EQ(live->libtopSamples()->seq, next + 1);
    const auto pair = live->machSamples();
    EXPECT_NE(pair.first.loads, pair.second.loads);
    // Every sampler points at libtop's one record.
    EXPECT_EQ(snapshot->libtopSamples(), live->libtopSamples());
    // The live request in the comparison above took the third sample, next + 2; the snapshot's
    // requests added none.
    EXPECT_EQ(snapshot->libtopSamples()->seq, next + 2);
}

TEST_F(SamplersTest, CopiesShareTheirSamplers) {
    tessik::CSamplerRef original(new tessik::CSampler(true));
    tessik::CSamplerRef copy(new tessik::CSampler(*original));
    const auto before = original->machSamples();
    EXPECT_EQ(copy->machSamples(), before);
    // Resampling through the copy must show in the original too, since both work on the same
    // samplers.
    copy->resample();
    EXPECT_EQ(original->machSamples(), copy->machSamples());
    EXPECT_NE(original->machSamples().first.loads, before.first.loads);
}

TEST_F(SamplersTest, ProcessCountAndFailures) {
    putProcessWithThreads(7, "p");
    putProcessWithThreads(9, "q");
    tessik::CLibtopSamplerRef sampler(new tessik::CLibtopSampler);
    EXPECT_EQ(sampler->samples()->proc_count, 2u);
    remove("/proc/9");
    EXPECT_EQ(sampler->sampleNow()->proc_count, 1u);

    remove("/proc/stat");
    EXPECT_EQ(messageOf([&] { sampler->sampleNow(); }), "failed libtop_sample");
    // A snapshot sampler takes its samples while it is constructed, so the failure comes out of
    // the constructor.
    EXPECT_EQ(messageOf([] { tessik::CSampler sampler(true); }), "failed libtop_sample");

    // A sampler built from a null pointer holds no record, and asking for its samples throws
    // instead of returning null.
    tessik::CLibtopSamplerRef empty(new tessik::CLibtopSampler(nullptr));
    EXPECT_EQ(messageOf([&] { empty->samples(); }), "no samples available");
}

// In a new process, so that libtop is not yet initialised: a user other than
// root may not take the first sample.
TEST(SamplersDeathTest, TheFirstSampleNeedsRoot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through stderr, with a bar between the two messages. Exit code 2 marks a
    // child that could not give up root, which the expected code 0 turns into a test failure.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) {
                std::exit(2);
            }
            std::fputs(messageOf([] { tessik::CSampler sampler(true); }).c_str(), stderr);
            std::fputs("|", stderr);
            std::fputs(messageOf([] { tessik::CLibtopSampler sampler; }).c_str(), stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^must be root\\|must be root$");
}

// In a new process too: a failed libtop_init is tried again by the next
// sample.
TEST(SamplersDeathTest, AFailedInitIsTriedAgain) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the first libtop sample of a process needs root";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second constructor runs in the same process as the failed one. A seq of 1 shows that the
    // failed attempt counted no sample.
    EXPECT_EXIT(
        {
            tessik::libtop::testing::resetAllocations(1);
            std::fputs(messageOf([] { tessik::CLibtopSampler sampler; }).c_str(), stderr);
            tessik::libtop::testing::resetAllocations();
            tessik::CLibtopSampler sampler;
            std::fprintf(stderr, "|%u", sampler.samples()->seq);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^failed libtop_init\\|1$");
}

} // namespace
