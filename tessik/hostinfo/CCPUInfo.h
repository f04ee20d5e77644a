// tessik::CCPUInfo: the host's processors: how many run, their name and
// speed, the number of processes and threads, and each processor's load.
//
// cpuCount is the number of running processors, counted once at
// construction. Loads are percentages from 0 to 100 of the ticks between
// the two samples of the per-processor pair, one per processor index below
// cpuCount (and below both samples' counts); a processor whose ticks did
// not change reads 0. State 0 is user, 1 system, 2 idle, 3 nice and 4 all
// but idle; another state throws CParamException "requested unknown CPU
// state". cpuType (the processor's registry name with blanks for commas and
// " (major.minor)" of its version, or "Unknown") and cpuSpeed (nominal
// gigahertz) are asked once per process and cached; a failed speed query
// throws CParamException "failed sysctl for HW_CPU_FREQ, err = %d" and is
// tried again on the next call. Construction throws what CSampler throws
// and "failed host_processor_info(PROCESSOR_BASIC_INFO".
#pragma once

#include "tessik/base/CString.h"
#include "tessik/hostinfo/CSampler.h"

#include <cstdint>
#include <vector>

namespace tessik {

class CCPUInfo : public CSampler {
  public:
    explicit CCPUInfo(bool snapshot);
    explicit CCPUInfo(const CSampler &sampler);
    ~CCPUInfo() override;

    int32_t cpuCount() const { return _cpuCount; }
    CStringRef cpuType();
    double cpuSpeed();
    uint32_t processes();
    uint32_t threads();

    std::vector<double> cpuLoads(int state);
    double totalCPULoad(int state);
    std::vector<double> userLoads() { return cpuLoads(0); }
    double totalUserLoad() { return totalCPULoad(0); }
    std::vector<double> systemLoads() { return cpuLoads(1); }
    double totalSystemLoad() { return totalCPULoad(1); }
    std::vector<double> idleLoads() { return cpuLoads(2); }
    double totalIdleLoad() { return totalCPULoad(2); }
    std::vector<double> niceLoads() { return cpuLoads(3); }
    double totalNiceLoad() { return totalCPULoad(3); }
    std::vector<double> cpuLoads() { return cpuLoads(4); }
    double totalCPULoad() { return totalCPULoad(4); }

  private:
    void initialize();

    int32_t _cpuCount = 0;
};

} // namespace tessik
