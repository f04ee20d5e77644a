/*
 * Answers the Mach task and thread calls for a process named in the port table, using its files
 * under /proc. Each call first resolves the name to an entry of the right kind, then reads by the
 * entry's pid, and for a thread also by its thread id. task_threads links the two halves: it turns
 * a task name into thread names that thread_info accepts. Throughout, a process that denies access
 * is told apart from one that is gone: the first still gets an answer, the second KERN_FAILURE.
 */
#include "platform/mach/MachTask.h"

#include "platform/bsd/SystemFiles.h"
#include "platform/mach/MachVM.h"
#include "platform/mach/internal/PortNames.h"
#include "platform/mach/internal/VMRegions.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::bsd::ProcessStat;
using platform::mach::PortEntry;
using platform::mach::PortKind;

// Hands back a copy of the entry, or nothing when the name stands for another kind of port, so a
// thread name is refused where a task is wanted and the reverse.
std::optional<PortEntry> entryOf(mach_port_name_t name, PortKind kind) {
    std::optional<PortEntry> entry = platform::mach::findPortName(name);
    if (!entry || entry->kind != kind) {
        return std::nullopt;
    }
    return entry;
}

// EACCES means that the process is there but keeps the file to itself, so callers go on with what
// they have. Any other errno, such as ENOENT, is taken as the end of the process.
bool ended(int error) { return error != 0 && error != EACCES; }

time_value_t timeOf(uint64_t ticks) {
    static const uint64_t perSecond = uint64_t(sysconf(_SC_CLK_TCK));
    // Whole seconds and the rest in microseconds: at 100 ticks a second, 250 ticks give 2 s and 50
    // * 1000000 / 100 = 500000 us. Taking the remainder before multiplying keeps the product small
    // for any uptime.
    return time_value_t{integer_t(ticks / perSecond), integer_t(ticks % perSecond * 1000000 / perSecond)};
}

template <typename Info>
kern_return_t copyInfo(const Info &source, integer_t *info, mach_msg_type_number_t *count,
                       mach_msg_type_number_t needed) {
    if (*count < needed) {
        return KERN_FAILURE;
    }
    std::memcpy(info, &source, sizeof source);
    *count = needed;
    return KERN_SUCCESS;
}

// Keeps the names that are numbers from end to end, in ascending order, so the order of the folder
// listing does not reach the caller.
std::vector<pid_t> numericNames(const std::vector<std::string> &names) {
    std::vector<pid_t> numbers;
    for (const std::string &name : names) {
        pid_t number = 0;
        const auto parsed = std::from_chars(name.data(), name.data() + name.size(), number);
        if (parsed.ec == std::errc() && parsed.ptr == name.data() + name.size()) {
            numbers.push_back(number);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// A thread's stat line. The only thread of a process that has one is the
// process: its own stat line answers, so its times are the process's whole.
int readThreadStat(pid_t pid, pid_t thread, ProcessStat &stat) {
    // With several threads the process's own line adds them all up, so the first thread must be
    // read from its task folder like the others; that second reading replaces stat.
    if (thread == pid) {
        const int error = platform::bsd::readProcessStat(pid, "stat", stat);
        if (error != 0 || stat.threads == 1) {
            return error;
        }
    }
    return platform::bsd::readProcessStat(pid, "task/" + std::to_string(thread) + "/stat", stat);
}

// The live threads' ids, or the listing's errno. A process of one thread
// that is no zombie has only its first thread, whose id is the pid.
int threadsOf(pid_t pid, const ProcessStat &stat, std::vector<pid_t> &threads) {
    if (stat.threads == 1 && stat.state != 'Z' && stat.state != 'X') {
        threads.assign(1, pid);
        return 0;
    }
    std::vector<std::string> names;
    const int error = platform::bsd::listProcessFolder(pid, "task", names);
    // The ids are set even when the listing failed, and the error is left for the caller to judge:
    // task_threads tests it, basicInfo does not.
    threads = numericNames(names);
    return error;
}

// The times reported are those of threads that have already ended: the process's total less what
// its live threads have used. With 500 user ticks in all and live threads at 200 and 100, 200
// remain, or 2 s at 100 ticks a second. A caller wanting the full time adds the thread_info times
// of the live threads.
kern_return_t basicInfo(pid_t pid, task_basic_info &info) {
    ProcessStat stat;
    const int error = platform::bsd::readProcessStat(pid, "stat", stat);
    if (ended(error)) {
        return KERN_FAILURE;
    }
    uint64_t userTicks = stat.userTicks;
    uint64_t systemTicks = stat.systemTicks;
    std::vector<pid_t> threads;
    threadsOf(pid, stat, threads);
    for (const pid_t thread : threads) {
        ProcessStat threadStatus;
        if (readThreadStat(pid, thread, threadStatus) == 0) {
            // The threads are read after the process and may have run on since, so their ticks can
            // exceed what is left. The minimum stops the unsigned difference at 0 instead of
            // letting it wrap. A thread that can no longer be read is not subtracted and so counts
            // as ended.
            userTicks -= std::min(userTicks, threadStatus.userTicks);
            systemTicks -= std::min(systemTicks, threadStatus.systemTicks);
        }
    }
    info.virtual_size = vm_size_t(stat.virtualBytes);
    info.resident_size = vm_size_t(stat.residentPages * uint64_t(sysconf(_SC_PAGESIZE)));
    info.user_time = timeOf(userTicks);
    info.system_time = timeOf(systemTicks);
    return KERN_SUCCESS;
}

// The first number after key in the process file name; 0 when unreadable.
uint64_t figureOf(pid_t pid, const char *name, std::string_view key) {
    std::string text;
    platform::bsd::readProcessFile(pid, name, text);
    const std::vector<uint64_t> numbers = platform::bsd::numbersAfterKey(text, key);
    return numbers.empty() ? 0 : numbers[0];
}

kern_return_t eventsInfo(pid_t pid, task_events_info &info) {
    ProcessStat stat;
    if (ended(platform::bsd::readProcessStat(pid, "stat", stat))) {
        return KERN_FAILURE;
    }
    // A major fault counts in both figures: 12 minor and 3 major faults give 15 faults and 3
    // page-ins.
    info.faults = integer_t(stat.minorFaults + stat.majorFaults);
    info.pageins = integer_t(stat.majorFaults);
    // Only read and write calls are counted by these two keys. Where the io file may not be read,
    // each figure is 0 and the call still succeeds.
    info.syscalls_unix = integer_t(figureOf(pid, "io", "syscr:") + figureOf(pid, "io", "syscw:"));
    info.csw = integer_t(figureOf(pid, "status", "voluntary_ctxt_switches:") +
                         figureOf(pid, "status", "nonvoluntary_ctxt_switches:"));
    return KERN_SUCCESS;
}

// Maps the state letter of a stat line. Idle kernel threads ('I') are waiting like sleeping ones,
// and thread_info sets them apart by sleep_time. An unknown letter gives 0.
integer_t runStateOf(char state) {
    switch (state) {
    case 'R':
        return TH_STATE_RUNNING;
    case 'S':
    case 'I':
        return TH_STATE_WAITING;
    case 'D':
        return TH_STATE_UNINTERRUPTIBLE;
    case 'T':
    case 't':
        return TH_STATE_STOPPED;
    case 'Z':
    case 'X':
        return TH_STATE_HALTED;
    default:
        return 0;
    }
}

} // namespace

kern_return_t pid_for_task(mach_port_name_t task, int *pid) {
    const std::optional<PortEntry> entry = entryOf(task, PortKind::task);
    if (!entry || pid == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    *pid = entry->pid;
    return KERN_SUCCESS;
}

kern_return_t task_info(task_t task, task_flavor_t flavor, task_info_t info, mach_msg_type_number_t *count) {
    const std::optional<PortEntry> entry = entryOf(task, PortKind::task);
    if (!entry || info == nullptr || count == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    if (flavor == TASK_BASIC_INFO) {
        // The record starts zeroed, so any field that basicInfo does not set reaches the caller as
        // 0.
        task_basic_info basic{};
        const kern_return_t result = basicInfo(entry->pid, basic);
        return result != KERN_SUCCESS ? result : copyInfo(basic, info, count, TASK_BASIC_INFO_COUNT);
    }
    if (flavor == TASK_EVENTS_INFO) {
        task_events_info events{};
        const kern_return_t result = eventsInfo(entry->pid, events);
        return result != KERN_SUCCESS ? result : copyInfo(events, info, count, TASK_EVENTS_INFO_COUNT);
    }
    return KERN_INVALID_ARGUMENT;
}

kern_return_t task_threads(task_t task, thread_act_array_t *threads, mach_msg_type_number_t *count) {
    const std::optional<PortEntry> entry = entryOf(task, PortKind::task);
    if (!entry || threads == nullptr || count == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    ProcessStat stat;
    const int error = platform::bsd::readProcessStat(entry->pid, "stat", stat);
    // A zombie still has a readable stat line, so the error alone would not reveal it; the state
    // letter does.
    if (ended(error) || stat.state == 'Z' || stat.state == 'X') {
        return KERN_FAILURE;
    }
    std::vector<pid_t> ids;
    if (ended(threadsOf(entry->pid, stat, ids))) {
        return KERN_FAILURE;
    }
    thread_act_t *list = platform::mach::allocateArray<thread_act_t>(ids.size());
    if (list == nullptr && !ids.empty()) {
        return KERN_RESOURCE_SHORTAGE;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        // Copying the task's entry carries over its pid and shares its snapshot, so the thread
        // name does not depend on the task name staying live.
        PortEntry thread = *entry;
        thread.kind = PortKind::thread;
        thread.thread = ids[i];
        // The pidfd belongs to the task's entry alone. If the copy kept its number, giving back a
        // thread name would close the descriptor under the task.
        thread.descriptor = -1;
        list[i] = platform::mach::addPortName(std::move(thread));
    }
    *threads = list;
    *count = mach_msg_type_number_t(ids.size());
    return KERN_SUCCESS;
}

kern_return_t thread_info(thread_act_t thread, thread_flavor_t flavor, thread_info_t info,
                          mach_msg_type_number_t *count) {
    const std::optional<PortEntry> entry = entryOf(thread, PortKind::thread);
    if (!entry || info == nullptr || count == nullptr || flavor != THREAD_BASIC_INFO) {
        return KERN_INVALID_ARGUMENT;
    }
    ProcessStat stat;
    const int error = readThreadStat(entry->pid, entry->thread, stat);
    if (ended(error)) {
        return KERN_FAILURE;
    }
    thread_basic_info basic{};
    // When access is denied the call still succeeds, with every field 0. The same goes for a state
    // letter that is not known, but then the times are real.
    if (error == 0) {
        basic.user_time = timeOf(stat.userTicks);
        basic.system_time = timeOf(stat.systemTicks);
        basic.run_state = runStateOf(stat.state);
        basic.sleep_time = stat.state == 'I' ? 1 : 0;
    }
    return copyInfo(basic, info, count, THREAD_BASIC_INFO_COUNT);
}

// Stands in for a task's port names with its open descriptors: only their number is real, and the
// names are simply counted up, so three descriptors give 1, 2 and 3. These are not entries of the
// port table and must not be passed to the other calls as names.
kern_return_t mach_port_names(ipc_space_t task, mach_port_name_array_t *names, mach_msg_type_number_t *namesCount,
                              mach_port_type_array_t *types, mach_msg_type_number_t *typesCount) {
    const std::optional<PortEntry> entry = entryOf(task, PortKind::task);
    if (!entry || names == nullptr || namesCount == nullptr || types == nullptr || typesCount == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    size_t count = 0;
    if (ended(platform::bsd::countProcessDescriptors(entry->pid, count))) {
        return KERN_FAILURE;
    }
    mach_port_name_t *nameList = platform::mach::allocateArray<mach_port_name_t>(count);
    mach_port_type_t *typeList = platform::mach::allocateArray<mach_port_type_t>(count);
    if (count > 0 && (nameList == nullptr || typeList == nullptr)) {
        // One of the two allocations may have succeeded, so both are given back before failing,
        // and the caller's pointers and counts stay untouched.
        vm_deallocate(mach_task_self(), vm_address_t(nameList), count * sizeof *nameList);
        vm_deallocate(mach_task_self(), vm_address_t(typeList), count * sizeof *typeList);
        return KERN_RESOURCE_SHORTAGE;
    }
    for (size_t i = 0; i < count; ++i) {
        nameList[i] = mach_port_name_t(i + 1);
    }
    *names = nameList;
    *types = typeList;
    *namesCount = *typesCount = mach_msg_type_number_t(count);
    return KERN_SUCCESS;
}
