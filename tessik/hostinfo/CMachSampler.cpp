/*
 * Keeps two kernel tick arrays and hands them out as a pair, so that callers can compute
 * differences over time. The sampler owns both arrays and returns them to the kernel when they are
 * replaced or at destruction.
 */
#include "tessik/hostinfo/CMachSampler.h"

#include "platform/mach/MachVM.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

namespace tessik {

CMachSampler::CMachSampler() { sampleNow(); }

CMachSampler::~CMachSampler() {
    giveBack(_newest);
    giveBack(_previous);
}

void CMachSampler::giveBack(Array &array) {
    if (array.loads != nullptr) {
        vm_deallocate(mach_task_self(), vm_address_t(array.loads), array.count * sizeof(processor_cpu_load_info));
    }
    array = Array{};
}

CCPULoadPair CMachSampler::sampleNow() {
    natural_t processors = 0;
    processor_info_array_t info = nullptr;
    mach_msg_type_number_t words = 0;
    if (host_processor_info(mach_host_self(), PROCESSOR_CPU_LOAD_INFO, &processors, &info, &words) != KERN_SUCCESS) {
        internal::throwFailure<CParamException>(kinds::kParam, "failed host_processor_info(PROCESSOR_CPU_LOAD_INFO");
    }
    _cpuCount = processors;
    const Array sample{reinterpret_cast<processor_cpu_load_info *>(info), processors};
    // Samples A, B and C in turn: A fills _previous, B fills _newest, then C frees A, moves B to
    // _previous and becomes _newest.
    if (_previous.loads == nullptr) {
        _previous = sample;
    } else if (_newest.loads == nullptr) {
        _newest = sample;
    } else {
        giveBack(_previous);
        _previous = _newest;
        _newest = sample;
    }
    return samples();
}

// The pair only borrows the arrays: its older half is freed by the next sampleNow once both slots
// are filled.
CCPULoadPair CMachSampler::samples() const {
    const Array &newer = _newest.loads != nullptr ? _newest : _previous;
    return {CCPULoadArray{newer.loads, newer.count}, CCPULoadArray{_previous.loads, _previous.count}};
}

} // namespace tessik
