// tessik::CNetworkInfo: packets and bytes of every network interface but
// loopback, from libtop's record: counts as the low 32 bits of the totals,
// data in megabytes (2^20 bytes), rates per second between the record's
// previous and current sample. In non-snapshot mode every call takes a new
// libtop sample, so a rate covers the time since the sample just before.
#pragma once

#include "tessik/hostinfo/CSampler.h"

#include <cstdint>

namespace tessik {

class CNetworkInfo : public CSampler {
  public:
    explicit CNetworkInfo(bool snapshot) : CSampler(snapshot) {}
    explicit CNetworkInfo(const CSampler &sampler) : CSampler(sampler) {}
    ~CNetworkInfo() override;

    uint32_t packetIns();
    uint32_t packetOuts();
    double dataIn();
    double dataOut();
    double packetInRate();
    double packetOutRate();
    double dataInRate();
    double dataOutRate();
};

} // namespace tessik
