#include "tessik/hostinfo/CLibtopSampler.h"
#include "tessik/hostinfo/CSampler.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// libtop has one record and one process table per process: samplers on
// several threads take their samples one at a time. (The record itself is
// read only where no other thread samples.)
TEST(SamplersConcurrency, SamplersOnSeveralThreads) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the first libtop sample of a process needs root";
    }
    std::vector<std::thread> threads;
    std::vector<int> samples(4);
    for (size_t i = 0; i < samples.size(); ++i) {
        threads.emplace_back([&samples, i] {
            tessik::CSamplerRef sampler(new tessik::CSampler(false));
            for (int round = 0; round < 5; ++round) {
                sampler->machSamples();
                sampler->libtopSamples();
                ++samples[i];
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(samples, std::vector<int>(4, 5));
    EXPECT_GT(tessik::CLibtopSampler().samples()->proc_count, 0u);
}

} // namespace
