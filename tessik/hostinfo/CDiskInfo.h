// tessik::CDiskInfo: reads and writes of every block-storage driver, from
// libtop's record (counts as the low 32 bits of the totals, data in
// megabytes of 2^20 bytes, rates per second between the record's previous
// and current sample), and the mounted local volumes.
//
// volumes lists one CVolumeInfo per local volume, in the mount table's
// order; a volume whose path, display name or sizes cannot be had throws
// (CNullPointerException "Error: name is null!" or "Error: displayName is
// null!", CParamException "FSPathMakeRef() err: %d (for %s)",
// "FSGetCatalogInfo() err: %d (for %s)" or "FSGetVolumeInfo() err: %d (for
// %s)") and nothing is returned. In non-snapshot mode every counter call
// takes a new libtop sample.
#pragma once

#include "tessik/hostinfo/CSampler.h"
#include "tessik/hostinfo/CVolumeInfo.h"

#include <cstdint>
#include <vector>

namespace tessik {

class CDiskInfo : public CSampler {
  public:
    explicit CDiskInfo(bool snapshot) : CSampler(snapshot) {}
    explicit CDiskInfo(const CSampler &sampler) : CSampler(sampler) {}
    ~CDiskInfo() override;

    uint32_t readIns();
    uint32_t writeOuts();
    double dataIn();
    double dataOut();
    double readInRate();
    double writeOutRate();
    double dataInRate();
    double dataOutRate();

    static std::vector<CVolumeInfoRef> volumes();
};

} // namespace tessik
