/*
 * Builds four information objects over one shared sampler, so a single resample serves them all.
 */
#include "tessik/hostinfo/CHostInfo.h"

namespace tessik {

CHostInfo::CHostInfo(bool snapshot) : CSampler(snapshot) { makeMembers(); }

CHostInfo::CHostInfo(const CSampler &sampler) : CSampler(sampler) { makeMembers(); }

CHostInfo::~CHostInfo() {
    _networkInfo = nullptr;
    _memoryInfo = nullptr;
    _diskInfo = nullptr;
    _cpuInfo = nullptr;
}

void CHostInfo::makeMembers() {
    // The cast to the base selects the constructor that takes an existing sampler, which is what
    // makes the members share this object's samples.
    _cpuInfo = new CCPUInfo(static_cast<const CSampler &>(*this));
    _diskInfo = new CDiskInfo(static_cast<const CSampler &>(*this));
    _memoryInfo = new CMemoryInfo(static_cast<const CSampler &>(*this));
    _networkInfo = new CNetworkInfo(static_cast<const CSampler &>(*this));
}

void CHostInfo::resample() {
    if (snapshot()) {
        CSampler::resample();
    }
}

} // namespace tessik
