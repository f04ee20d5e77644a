// tessik::CMachSampler: keeps the two latest per-processor tick samples of
// the kernel (user, system, idle and nice ticks of each processor).
//
// The constructor takes one sample; each sampleNow takes another and pairs
// it with the one before: the first sample pairs with itself, the second
// with the first, and from then on each with the one taken just before it.
// Each array keeps its own processor count, so a count that changes between
// samples never reads past an array. A failed query throws CParamException
// "failed host_processor_info(PROCESSOR_CPU_LOAD_INFO" and leaves the kept
// samples as they were. One object is used from one thread at a time.
#pragma once

#include "platform/mach/MachHost.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"

#include <cstdint>
#include <utility>

namespace tessik {

// One per-processor sample: count records of the kernel's, or none.
struct CCPULoadArray {
    const processor_cpu_load_info *loads = nullptr;
    uint32_t count = 0;
    friend bool operator==(const CCPULoadArray &, const CCPULoadArray &) = default;
};

// The newer sample first, the older second.
using CCPULoadPair = std::pair<CCPULoadArray, CCPULoadArray>;

class CMachSampler : public CSharedObject {
  public:
    CMachSampler();
    CMachSampler(const CMachSampler &) = delete;
    CMachSampler &operator=(const CMachSampler &) = delete;
    ~CMachSampler() override;

    CCPULoadPair sampleNow();
    CCPULoadPair samples() const;

  private:
    struct Array {
        processor_cpu_load_info *loads = nullptr;
        uint32_t count = 0;
    };
    static void giveBack(Array &array);

    uint32_t _cpuCount = 0;
    Array _newest;
    Array _previous;
};

using CMachSamplerRef = CSharedObjectRef<CMachSampler>;

} // namespace tessik
