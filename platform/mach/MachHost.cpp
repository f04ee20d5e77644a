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

kern_return_t cpuLoad(host_cpu_load_info &load) {
    std::string stat;
    if (platform::bsd::readSystemFile("/proc/stat", stat) != 0) {
        return KERN_FAILURE;
    }
    // user nice system idle iowait irq softirq ...
    const std::vector<uint64_t> ticks = platform::bsd::numbersAfterKey(stat, "cpu ");
    if (ticks.size() < 7) {
        return KERN_FAILURE;
    }
    load.cpu_ticks[CPU_STATE_USER] = natural_t(ticks[0]);
    load.cpu_ticks[CPU_STATE_NICE] = natural_t(ticks[1]);
    load.cpu_ticks[CPU_STATE_SYSTEM] = natural_t(ticks[2] + ticks[5] + ticks[6]);
    load.cpu_ticks[CPU_STATE_IDLE] = natural_t(ticks[3] + ticks[4]);
    return KERN_SUCCESS;
}

kern_return_t memoryStatistics(vm_statistics &statistics) {
    std::string meminfo;
    std::string vmstat;
    if (platform::bsd::readSystemFile("/proc/meminfo", meminfo) != 0 ||
        platform::bsd::readSystemFile("/proc/vmstat", vmstat) != 0) {
        return KERN_FAILURE;
    }
    const uint64_t pageKilobytes = pageSize() / 1024;
    bool complete = true;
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
    statistics.wire_count = natural_t((figure(meminfo, "Unevictable:") + figure(meminfo, "SUnreclaim:") +
                                       figure(meminfo, "KernelStack:") + figure(meminfo, "PageTables:")) /
                                      pageKilobytes);
    statistics.pageins = natural_t(figure(vmstat, "pgmajfault "));
    statistics.pageouts = natural_t(figure(vmstat, "pswpout "));
    statistics.faults = natural_t(figure(vmstat, "pgfault "));
    return complete ? KERN_SUCCESS : KERN_FAILURE;
}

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
