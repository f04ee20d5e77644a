/*
 * Answers the Mach host calls from the text files of /proc and /sys and from the process's table
 * of port names. A statistics call reads its files whole, picks figures out by key into a local
 * record, and copies that record to the caller only once everything has succeeded. The
 * processor-set calls form a chain: host_processor_sets gives a name port, host_processor_set_priv
 * answers that with a control port, and processor_set_tasks accepts only the control port and
 * gives one task name per process. What lasts between calls is kept in the port table, not here.
 */
#include "platform/mach/MachHost.h"

#include "platform/bsd/SystemFiles.h"
#include "platform/mach/internal/PortNames.h"
#include "platform/mach/internal/TaskSnapshot.h"
#include "platform/mach/internal/VMRegions.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using platform::mach::kHostSelf;
using platform::mach::PortEntry;
using platform::mach::PortKind;

vm_size_t pageSize() { return vm_size_t(sysconf(_SC_PAGESIZE)); }

// Ticks of a /proc/stat line (user nice system idle iowait irq softirq ...):
// system takes interrupt time, idle the time waiting for I/O.
bool ticksOf(const std::string &stat, std::string_view key, natural_t (&cpuTicks)[CPU_STATE_MAX]) {
    // The keys end in a space for a reason: "cpu " picks the line of all processors together, and
    // "cpu1 " cannot match "cpu10 ".
    const std::vector<uint64_t> ticks = platform::bsd::numbersAfterKey(stat, key);
    // Softirq, the last figure used, has index 6, so seven are needed. On a shorter line cpuTicks
    // is left untouched.
    if (ticks.size() < 7) {
        return false;
    }
    // The file's order differs from that of the CPU_STATE slots, so each is set by name. "cpu 100
    // 5 30 800 20 2 3" gives user 100, nice 5, system 30 + 2 + 3 = 35 and idle 800 + 20 = 820.
    cpuTicks[CPU_STATE_USER] = natural_t(ticks[0]);
    cpuTicks[CPU_STATE_NICE] = natural_t(ticks[1]);
    cpuTicks[CPU_STATE_SYSTEM] = natural_t(ticks[2] + ticks[5] + ticks[6]);
    cpuTicks[CPU_STATE_IDLE] = natural_t(ticks[3] + ticks[4]);
    return true;
}

kern_return_t cpuLoad(host_cpu_load_info &load) {
    std::string stat;
    if (platform::bsd::readSystemFile("/proc/stat", stat) != 0 || !ticksOf(stat, "cpu ", load.cpu_ticks)) {
        return KERN_FAILURE;
    }
    return KERN_SUCCESS;
}

// The indices of a CPU list file ("0-3,5\n"); false when it cannot be read
// or parsed.
bool readCPUList(const std::string &path, std::vector<natural_t> &indices) {
    std::string text;
    if (platform::bsd::readSystemFile(path, text) != 0) {
        return false;
    }
    const char *cursor = text.data();
    const char *end = text.data() + text.size();
    // Each turn takes one entry, a single index or a range: "0-3,5" adds 0, 1, 2, 3 and then 5.
    // After an entry only a comma is skipped, so the cursor rests on any other stray character and
    // the next turn fails to parse it.
    while (cursor < end && *cursor != '\n') {
        natural_t first = 0;
        auto parsed = std::from_chars(cursor, end, first);
        if (parsed.ec != std::errc()) {
            return false;
        }
        natural_t last = first;
        if (parsed.ptr < end && *parsed.ptr == '-') {
            parsed = std::from_chars(parsed.ptr + 1, end, last);
            if (parsed.ec != std::errc() || last < first) {
                return false;
            }
        }
        for (natural_t index = first; index <= last; ++index) {
            indices.push_back(index);
        }
        cursor = parsed.ptr < end && *parsed.ptr == ',' ? parsed.ptr + 1 : parsed.ptr;
    }
    // A list without indices counts as a failure, which lets host_processor_info take the maximum
    // without testing for an empty vector.
    return !indices.empty();
}

// Copies the records into an array the caller will own. *infoCount counts integer_t words, not
// records: four processor_basic_info records of five words each give 20. The results are set only
// after the allocation has succeeded.
template <typename Record>
kern_return_t handOut(const std::vector<Record> &records, natural_t *processorCount, processor_info_array_t *info,
                      mach_msg_type_number_t *infoCount) {
    Record *array = platform::mach::allocateArray<Record>(records.size());
    if (array == nullptr) {
        return KERN_RESOURCE_SHORTAGE;
    }
    std::copy(records.begin(), records.end(), array);
    *processorCount = natural_t(records.size());
    *info = reinterpret_cast<processor_info_array_t>(array);
    *infoCount = mach_msg_type_number_t(records.size() * sizeof(Record) / sizeof(integer_t));
    return KERN_SUCCESS;
}

kern_return_t processorLoads(natural_t processors, natural_t *processorCount, processor_info_array_t *info,
                             mach_msg_type_number_t *infoCount) {
    std::string stat;
    if (platform::bsd::readSystemFile("/proc/stat", stat) != 0) {
        return KERN_FAILURE;
    }
    // One reading of /proc/stat serves all the processors, so their ticks can be compared with
    // each other. A CPU without a line keeps a zero record instead of failing the call or shifting
    // the indices after it.
    std::vector<processor_cpu_load_info> loads(processors);
    for (natural_t index = 0; index < processors; ++index) {
        if (!ticksOf(stat, "cpu" + std::to_string(index) + " ", loads[index].cpu_ticks)) {
            loads[index] = processor_cpu_load_info{};
        }
    }
    return handOut(loads, processorCount, info, infoCount);
}

kern_return_t processorStates(natural_t processors, natural_t *processorCount, processor_info_array_t *info,
                              mach_msg_type_number_t *infoCount) {
    std::vector<natural_t> online;
    if (!readCPUList("/sys/devices/system/cpu/online", online)) {
        return KERN_FAILURE;
    }
    // Every possible CPU gets a record, online or not. With four processors and the online list
    // "0-1,3", record 2 has running false and the others true.
    std::vector<processor_basic_info> states(processors);
    for (natural_t index = 0; index < processors; ++index) {
        states[index].slot_num = integer_t(index);
        states[index].is_master = index == 0;
        states[index].running = std::find(online.begin(), online.end(), index) != online.end();
    }
    return handOut(states, processorCount, info, infoCount);
}

kern_return_t memoryStatistics(vm_statistics &statistics) {
    std::string meminfo;
    std::string vmstat;
    if (platform::bsd::readSystemFile("/proc/meminfo", meminfo) != 0 ||
        platform::bsd::readSystemFile("/proc/vmstat", vmstat) != 0) {
        return KERN_FAILURE;
    }
    // /proc/meminfo counts in kilobytes. With pages of 4096 bytes this is 4, so a MemFree of 8000
    // kB becomes 2000 pages.
    const uint64_t pageKilobytes = pageSize() / 1024;
    bool complete = true;
    // A missing key yields 0 so that the remaining lines can go on, but it also clears complete,
    // and the whole call then ends in KERN_FAILURE. One absent figure is thus never passed off as
    // a real zero.
    const auto figure = [&complete](std::string_view text, std::string_view key) {
        const std::vector<uint64_t> numbers = platform::bsd::numbersAfterKey(text, key);
        complete = complete && !numbers.empty();
        return numbers.empty() ? 0 : numbers[0];
    };
    const auto pages = [&](std::string_view key) { return natural_t(figure(meminfo, key) / pageKilobytes); };
    statistics = vm_statistics{};
    statistics.free_count = pages("MemFree:");
    statistics.active_count = pages("Active:");
    statistics.inactive_count = pages("Inactive:");
    // The kilobytes are added before the one division, so that only the total is rounded down.
    // Four figures of 6 kB give 24 / 4 = 6 pages, where dividing each first would give 4.
    statistics.wire_count = natural_t((figure(meminfo, "Unevictable:") + figure(meminfo, "SUnreclaim:") +
                                       figure(meminfo, "KernelStack:") + figure(meminfo, "PageTables:")) /
                                      pageKilobytes);
    statistics.pageins = natural_t(figure(vmstat, "pgmajfault "));
    statistics.pageouts = natural_t(figure(vmstat, "pswpout "));
    statistics.faults = natural_t(figure(vmstat, "pgfault "));
    return complete ? KERN_SUCCESS : KERN_FAILURE;
}

// On entry *count is the room in the caller's buffer, in integer_t words; on return it is the
// number written. The test comes first, so a buffer that is too small is left as it was. needed
// must match the size of Info, since the copy goes by sizeof.
template <typename Info>
kern_return_t copyInfo(const Info &source, host_info_t info, mach_msg_type_number_t *count,
                       mach_msg_type_number_t needed) {
    if (*count < needed) {
        return KERN_FAILURE;
    }
    std::memcpy(info, &source, sizeof source);
    *count = needed;
    return KERN_SUCCESS;
}

bool isKind(mach_port_name_t name, PortKind kind) {
    const std::optional<PortEntry> entry = platform::mach::findPortName(name);
    return entry && entry->kind == kind;
}

// Adds a new entry on each call, even for a pid that already has a name, so every result has to be
// given back separately. Only a task entry gets a snapshot object, made for its pid.
mach_port_name_t newName(PortKind kind, pid_t pid = 0) {
    PortEntry entry;
    entry.kind = kind;
    entry.pid = pid;
    if (kind == PortKind::task) {
        entry.snapshot = std::make_shared<platform::mach::TaskSnapshot>(pid);
    }
    return platform::mach::addPortName(std::move(entry));
}

std::vector<pid_t> processIDs(int &error) {
    std::vector<std::string> names;
    error = platform::bsd::listSystemFolder("/proc", names);
    std::vector<pid_t> pids;
    for (const std::string &name : names) {
        pid_t pid = 0;
        const auto parsed = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The number must fill the whole name: "self" does not parse, and "12ab" stops short of
        // its end.
        if (parsed.ec == std::errc() && parsed.ptr == name.data() + name.size() && pid > 0) {
            pids.push_back(pid);
        }
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

host_t mach_host_self() { return kHostSelf; }

kern_return_t host_page_size(host_t host, vm_size_t *size) {
    if (host != kHostSelf || size == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    *size = pageSize();
    return KERN_SUCCESS;
}

kern_return_t host_statistics(host_t host, host_flavor_t flavor, host_info_t info, mach_msg_type_number_t *count) {
    if (host != kHostSelf || info == nullptr || count == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    // Each flavour fills a zeroed local record first, so a failed reading leaves both info and
    // *count unchanged.
    if (flavor == HOST_CPU_LOAD_INFO) {
        host_cpu_load_info load{};
        const kern_return_t result = cpuLoad(load);
        return result != KERN_SUCCESS ? result : copyInfo(load, info, count, HOST_CPU_LOAD_INFO_COUNT);
    }
    if (flavor == HOST_VM_INFO) {
        vm_statistics statistics{};
        const kern_return_t result = memoryStatistics(statistics);
        return result != KERN_SUCCESS ? result : copyInfo(statistics, info, count, HOST_VM_INFO_COUNT);
    }
    return KERN_INVALID_ARGUMENT;
}

kern_return_t host_processor_sets(host_t host, processor_set_name_array_t *sets, mach_msg_type_number_t *count) {
    if (host != kHostSelf || sets == nullptr || count == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    // The array comes before the name, because returning on a shortage after newName would leave
    // an entry in the table that nobody could give back.
    processor_set_name_t *list = platform::mach::allocateArray<processor_set_name_t>(1);
    if (list == nullptr) {
        return KERN_RESOURCE_SHORTAGE;
    }
    list[0] = newName(PortKind::processorSetName);
    *sets = list;
    *count = 1;
    return KERN_SUCCESS;
}

kern_return_t host_processor_set_priv(host_t host, processor_set_name_t name, processor_set_t *set) {
    if (host != kHostSelf || set == nullptr || !isKind(name, PortKind::processorSetName)) {
        return KERN_INVALID_ARGUMENT;
    }
    *set = newName(PortKind::processorSet);
    return KERN_SUCCESS;
}

kern_return_t host_processor_info(host_t host, processor_flavor_t flavor, natural_t *processorCount,
                                  processor_info_array_t *info, mach_msg_type_number_t *infoCount) {
    if (host != kHostSelf || processorCount == nullptr || info == nullptr || infoCount == nullptr ||
        (flavor != PROCESSOR_CPU_LOAD_INFO && flavor != PROCESSOR_BASIC_INFO)) {
        return KERN_INVALID_ARGUMENT;
    }
    std::vector<natural_t> possible;
    if (!readCPUList("/sys/devices/system/cpu/possible", possible)) {
        return KERN_FAILURE;
    }
    // The highest index decides, not the number of entries, because the list may have gaps: "0,2"
    // gives 3 processors, and record 1 is there although that CPU is not possible.
    const natural_t processors = *std::max_element(possible.begin(), possible.end()) + 1;
    return flavor == PROCESSOR_CPU_LOAD_INFO ? processorLoads(processors, processorCount, info, infoCount)
                                             : processorStates(processors, processorCount, info, infoCount);
}

kern_return_t processor_set_tasks(processor_set_t set, task_array_t *tasks, mach_msg_type_number_t *count) {
    if (tasks == nullptr || count == nullptr || !isKind(set, PortKind::processorSet)) {
        return KERN_INVALID_ARGUMENT;
    }
    int error = 0;
    const std::vector<pid_t> pids = processIDs(error);
    if (error != 0) {
        return KERN_FAILURE;
    }
    task_t *list = platform::mach::allocateArray<task_t>(pids.size());
    // A null array is a shortage only if there was something to store; an empty list may go out as
    // null with a count of 0.
    if (list == nullptr && !pids.empty()) {
        return KERN_RESOURCE_SHORTAGE;
    }
    for (size_t i = 0; i < pids.size(); ++i) {
        list[i] = newName(PortKind::task, pids[i]);
    }
    *tasks = list;
    *count = mach_msg_type_number_t(pids.size());
    return KERN_SUCCESS;
}
