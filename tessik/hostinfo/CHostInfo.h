// tessik::CHostInfo: one sampler shared by a CCPUInfo, a CDiskInfo, a
// CMemoryInfo and a CNetworkInfo, reached through cpuInfo(), diskInfo(),
// memoryInfo() and networkInfo().
//
// All five objects share one libtop sampler, one per-processor sampler and
// one snapshot flag. In snapshot mode resample takes a new libtop sample and
// a new per-processor sample, which all four members then read; in
// non-snapshot mode every member call samples anew and resample does
// nothing. Construction throws what CSampler and CCPUInfo throw. One object
// is used from one thread at a time.
#pragma once

#include "tessik/hostinfo/CCPUInfo.h"
#include "tessik/hostinfo/CDiskInfo.h"
#include "tessik/hostinfo/CMemoryInfo.h"
#include "tessik/hostinfo/CNetworkInfo.h"
#include "tessik/hostinfo/CSampler.h"

namespace tessik {

class CHostInfo : public CSampler {
  public:
    explicit CHostInfo(bool snapshot);
    explicit CHostInfo(const CSampler &sampler);
    CHostInfo(const CHostInfo &) = delete;
    CHostInfo &operator=(const CHostInfo &) = delete;
    ~CHostInfo() override;

    void resample() override;

    CCPUInfo &cpuInfo() const { return static_cast<CCPUInfo &>(*_cpuInfo); }
    CDiskInfo &diskInfo() const { return static_cast<CDiskInfo &>(*_diskInfo); }
    CMemoryInfo &memoryInfo() const { return static_cast<CMemoryInfo &>(*_memoryInfo); }
    CNetworkInfo &networkInfo() const { return static_cast<CNetworkInfo &>(*_networkInfo); }

  private:
    void makeMembers();

    CSharedObjectRef<CSampler> _cpuInfo;
    CSharedObjectRef<CSampler> _diskInfo;
    CSharedObjectRef<CSampler> _memoryInfo;
    CSharedObjectRef<CSampler> _networkInfo;
};

using CHostInfoRef = CSharedObjectRef<CHostInfo>;

} // namespace tessik
