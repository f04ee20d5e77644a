// tessik::CMemoryInfo: the host's memory in megabytes (2^20 bytes) and its
// paging counts, from libtop's record (page products taken in 64 bits).
//
// installedSize is asked of the kernel once per process and cached; a
// failed query throws CParamException "failed sysctl for HW_MEMSIZE, err =
// %d" and is tried again on the next call. used is wired + active +
// inactive. In non-snapshot mode every call takes a new libtop sample.
#pragma once

#include "tessik/hostinfo/CSampler.h"

#include <cstdint>

namespace tessik {

class CMemoryInfo : public CSampler {
  public:
    explicit CMemoryInfo(bool snapshot) : CSampler(snapshot) {}
    explicit CMemoryInfo(const CSampler &sampler) : CSampler(sampler) {}
    ~CMemoryInfo() override;

    static double installedSize();
    double vmSize();
    double wired();
    double active();
    double inactive();
    double used();
    double available();
    uint32_t pageIns();
    uint32_t pageOuts();
};

} // namespace tessik
