/*
 * Answers questions about the host's processors from three kinds of source. The running count is
 * taken from the kernel once per construction. Name and speed are looked up on first demand and
 * kept in statics that every object shares under one lock. Process counts, thread counts and loads
 * go through the sampler base class, so each load is worked out from the difference between two
 * tick samples rather than from a single reading.
 */
#include "tessik/hostinfo/CCPUInfo.h"

#include "platform/bsd/Sysctl.h"
#include "platform/internal/ScopedRef.h"
#include "platform/mach/MachVM.h"
#include "platform/registry/IOKitLib.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/hostinfo/internal/RegistryProperties.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string>

namespace tessik {

namespace {

// Idle is an index into a processor's tick array. Busy lies one past the last index, so it must be
// handled as a special case and never used as a subscript.
enum { kIdleState = 2, kBusyState = 4 };

// The caches are the process's; the lock keeps two objects on two threads
// from filling them at once.
std::mutex s_cacheLock;
CStringRef *s_cpuType = nullptr;
double s_cpuSpeed = 0.0;

// Registered with atexit by cpuType once the cache is allocated. Clearing the pointer marks the
// cache as empty again.
void releaseCPUType() {
    delete s_cpuType;
    s_cpuType = nullptr;
}

CStringRef newText(const char *text) { return CStringRef(new CString(text, kCFStringEncodingUTF8)); }

// The processor's name with blanks for commas and its version appended, or
// nothing when it has no name. Throws "nameBuf overrun" past 127 characters.
bool describeProcessor(CFDictionaryRef properties, std::string &description) {
    const char *name = internal::cfDataAsCstrFromDict(properties, "name");
    if (name == nullptr) {
        return false;
    }
    description = name;
    std::replace(description.begin(), description.end(), ',', ' ');
    if (const uint8_t *version = internal::cfDataAsIntBytesFromDict(properties, "cpu-version")) {
        // The bytes are joined with the most significant first, whatever the host's byte order.
        // Bytes 00 08 02 01 give 0x00080201, and the two low bytes are appended as " (2.1)".
        const uint32_t v =
            uint32_t(version[0]) << 24 | uint32_t(version[1]) << 16 | uint32_t(version[2]) << 8 | uint32_t(version[3]);
        description += " (" + std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255) + ")";
    }
    if (description.size() > 127) {
        internal::throwFailure<CParamException>(kinds::kParam, "nameBuf overrun");
    }
    return true;
}

bool isProcessor(CFDictionaryRef properties) {
    const char *type = internal::cfDataAsCstrFromDict(properties, "device_type");
    // Comparing four bytes takes in the terminating zero, so "cpu" matches but a longer type such
    // as "cpus" does not.
    return type != nullptr && std::memcmp(type, "cpu", 4) == 0;
}

// A registry object given back with its scope.
class RegistryObject {
  public:
    explicit RegistryObject(io_object_t object) : m_object(object) {}
    RegistryObject(const RegistryObject &) = delete;
    RegistryObject &operator=(const RegistryObject &) = delete;
    // Zero stands for no object and is not released. Running in the destructor covers the early
    // return, the continue and an exception in findProcessor alike.
    ~RegistryObject() {
        if (m_object != 0) {
            IOObjectRelease(m_object);
        }
    }
    io_object_t get() const { return m_object; }

  private:
    io_object_t m_object;
};

// The first processor service's description; false when there is none or
// it has no name.
bool findProcessor(std::string &description) {
    io_iterator_t iterator = 0;
    // The matching dictionary needs no release here, because IOServiceGetMatchingServices consumes
    // the reference. The iterator it fills in does belong to the caller.
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("IOPlatformDevice"), &iterator) !=
        KERN_SUCCESS) {
        return false;
    }
    const RegistryObject services(iterator);
    while (const io_object_t next = IOIteratorNext(services.get())) {
        const RegistryObject service(next);
        CFMutableDictionaryRef properties = nullptr;
        if (IORegistryEntryCreateCFProperties(service.get(), &properties, nullptr, 0) != KERN_SUCCESS) {
            continue;
        }
        // The property dictionary was created for this caller, so it is held to be released at the
        // end of each pass.
        const platform::ScopedRef<CFMutableDictionaryRef> held(properties);
        if (isProcessor(properties)) {
            // The search ends at the first processor even when it has no name; later ones are not
            // tried.
            return describeProcessor(properties, description);
        }
    }
    return false;
}

} // namespace

CCPUInfo::CCPUInfo(bool snapshot) : CSampler(snapshot) { initialize(); }

CCPUInfo::CCPUInfo(const CSampler &sampler) : CSampler(sampler) { initialize(); }

CCPUInfo::~CCPUInfo() = default;

void CCPUInfo::initialize() {
    _cpuCount = 0;
    natural_t processors = 0;
    processor_info_array_t info = nullptr;
    mach_msg_type_number_t words = 0;
    if (host_processor_info(mach_host_self(), PROCESSOR_BASIC_INFO, &processors, &info, &words) != KERN_SUCCESS) {
        internal::throwFailure<CParamException>(kinds::kParam, "failed host_processor_info(PROCESSOR_BASIC_INFO");
    }
    const auto *states = reinterpret_cast<const processor_basic_info *>(info);
    // Only records marked as running count: four records with one stopped give 3.
    _cpuCount = int32_t(std::count_if(states, states + processors,
                                      [](const processor_basic_info &state) { return state.running != 0; }));
    // The kernel placed the array in this task's address space, so it must be handed back. Its
    // size is counted in integer_t words, not in processors.
    vm_deallocate(mach_task_self(), vm_address_t(info), words * sizeof(integer_t));
}

CStringRef CCPUInfo::cpuType() {
    std::lock_guard<std::mutex> guard(s_cacheLock);
    if (s_cpuType == nullptr) {
        // The fallback is stored before the lookup, so a host without a named processor is
        // searched only once and "Unknown" is returned from then on.
        s_cpuType = new CStringRef(newText("Unknown"));
        std::atexit(releaseCPUType);
        if (std::string description; findProcessor(description)) {
            *s_cpuType = newText(description.c_str());
        }
    }
    return *s_cpuType;
}

double CCPUInfo::cpuSpeed() {
    std::lock_guard<std::mutex> guard(s_cacheLock);
    // Zero means not yet asked. A failed query throws before the assignment, which leaves the zero
    // in place. A reading of 2400000000 hertz is kept as 2.4.
    if (s_cpuSpeed == 0.0) {
        int name[] = {CTL_HW, HW_CPU_FREQ};
        uint64_t hertz = 0;
        size_t size = sizeof hertz;
        if (const int result = sysctl(name, 2, &hertz, &size, nullptr, 0); result != 0) {
            internal::throwFailure<CParamException>(kinds::kParam, "failed sysctl for HW_CPU_FREQ, err = %d", result);
        }
        s_cpuSpeed = double(hertz) / 1e9;
    }
    return s_cpuSpeed;
}

uint32_t CCPUInfo::processes() { return libtopSamples()->proc_count; }

uint32_t CCPUInfo::threads() { return libtopSamples()->thread_count; }

// Takes one sample pair and turns the tick differences into percentages. With differences of 30
// user, 10 system, 60 idle and 0 nice, the total is 100: state 0 gives 30, and state 4 gives 1 -
// 0.6, or 40.
std::vector<double> CCPUInfo::cpuLoads(int state) {
    // The unsigned conversion turns a negative state into a huge number, so one comparison rejects
    // both ends of the range.
    if (unsigned(state) > kBusyState) {
        internal::throwFailure<CParamException>(kinds::kParam, "requested unknown CPU state");
    }
    const auto [newer, older] = machSamples();
    // The smallest of the three counts keeps the index inside both arrays even if the number of
    // processors changed between samples.
    const uint32_t processors = std::min({uint32_t(_cpuCount), newer.count, older.count});
    std::vector<double> loads;
    loads.reserve(processors);
    for (uint32_t i = 0; i < processors; ++i) {
        uint32_t ticks[CPU_STATE_MAX];
        uint32_t total = 0;
        for (int j = 0; j < CPU_STATE_MAX; ++j) {
            // Unsigned subtraction stays right when a counter wraps once: from 4294967290 to 10
            // gives 16.
            ticks[j] = newer.loads[i].cpu_ticks[j] - older.loads[i].cpu_ticks[j];
            total += ticks[j];
        }
        double load = 0.0;
        // Equal samples, such as a first sample paired with itself, give a total of zero; the load
        // then stays 0 instead of dividing by it.
        if (total != 0) {
            const double share = state == kBusyState ? 1.0 - double(ticks[kIdleState]) / double(total)
                                                     : double(ticks[state]) / double(total);
            load = std::min(share * 100.0, 100.0);
        }
        loads.push_back(load);
    }
    return loads;
}

double CCPUInfo::totalCPULoad(int state) {
    const std::vector<double> loads = cpuLoads(state);
    // The plain mean over processors, each weighing the same: loads of 40 and 20 give 30. An empty
    // list gives 0 rather than a division by zero.
    return loads.empty() ? 0.0 : std::accumulate(loads.begin(), loads.end(), 0.0) / double(loads.size());
}

} // namespace tessik
