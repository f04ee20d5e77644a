/*
 * Answers a fixed set of sysctl names by gathering the data from /proc, sysfs and the C library.
 * sysctl checks its arguments once and picks a handler by name and length; the handler builds its
 * record or buffer locally and passes it to answer, which applies the rules for oldp and oldlenp.
 * Failures go through fail, which sets errno, except where a library call has already set it. The
 * one piece of shared state is the function pointer that the load average is asked through.
 */
#include "platform/bsd/Sysctl.h"

#include "platform/bsd/ProcFS.h"
#include "platform/bsd/SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <vector>

namespace {

// Room for processes that start between the size query and the read.
constexpr size_t kSpareRecords = 32;

// Held in a pointer so that setSystemInformation can put another function in its place.
int (*s_systemInformation)(struct sysinfo *) = ::sysinfo;

// Sets errno and gives -1, so a handler can report an error in one return statement.
int fail(int error) {
    errno = error;
    return -1;
}

// Hands out one answer of size bytes as the calling convention asks.
int answer(const void *data, size_t size, void *oldp, size_t *oldlenp) {
    // A size query: nothing is copied. oldlenp is written without a test because sysctl has
    // already refused a null one.
    if (oldp == nullptr) {
        *oldlenp = size;
        return 0;
    }
    // A record is copied whole or not at all, and on this path *oldlenp keeps the caller's value.
    if (size > *oldlenp) {
        return fail(ENOMEM);
    }
    std::memcpy(oldp, data, size);
    *oldlenp = size;
    return 0;
}

// Errors that mean there is no process to show. Callers turn them into an empty answer with status
// 0, while other errors are reported.
bool endedOrHidden(int error) { return error == ENOENT || error == ESRCH || error == EACCES; }

// The kernel's command name, or the first argument's last component when
// the kernel had to cut the name.
std::string shortCommandNameOf(pid_t pid, const std::string &kernelName) {
    constexpr size_t kKernelNameLimit = 15;
    // A name below the limit cannot have been cut, so the command line need not be read.
    if (kernelName.size() < kKernelNameLimit) {
        return kernelName;
    }
    const std::string argument = platform::bsd::firstArgumentOf(pid).value_or("");
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole argument is taken.
    const std::string last = argument.substr(argument.rfind('/') + 1);
    // The kernel name must be a true prefix, as a process can rewrite its arguments.
    // "backgroundworke" (15 characters) with the argument "/opt/backgroundworker-2" gives
    // "backgroundworker", cut at 16.
    if (last.size() > kernelName.size() && last.starts_with(kernelName)) {
        return last.substr(0, MAXCOMLEN);
    }
    return kernelName;
}

void setCommand(kinfo_proc &record, const std::string &name) {
    // Copies no terminator. The record must be zeroed beforehand, and p_comm has one byte more
    // than MAXCOMLEN, so a zero remains after the longest name.
    std::memcpy(record.kp_proc.p_comm, name.data(), std::min(name.size(), size_t(MAXCOMLEN)));
}

int processTable(void *oldp, size_t *oldlenp) {
    std::vector<kinfo_proc> table;
    for (const pid_t pid : platform::bsd::listProcessIDs()) {
        const std::optional<uid_t> user = platform::bsd::effectiveUserOf(pid);
        const std::optional<std::string> name = platform::bsd::commandNameOf(pid);
        // A process can end between the listing and these reads; it is then left out of the table.
        if (!user || !name) {
            continue;
        }
        kinfo_proc record{};
        record.kp_proc.p_pid = pid;
        setCommand(record, shortCommandNameOf(pid, *name));
        record.kp_eproc.e_ucred.cr_uid = *user;
        table.push_back(record);
    }
    const size_t size = table.size() * sizeof(kinfo_proc);
    // The table is built even for a size query, because its length is known only after the
    // unreadable processes are dropped.
    if (oldp == nullptr) {
        *oldlenp = size + kSpareRecords * sizeof(kinfo_proc);
        return 0;
    }
    // The table may have grown since the size query. If it outgrew the spare records too, this
    // fails with ENOMEM and the caller has to ask for the size again.
    return answer(table.data(), size, oldp, oldlenp);
}

char statusOf(char state) {
    switch (state) {
    case 'R':
        return SRUN;
    case 'T':
    case 't':
        return SSTOP;
    case 'Z':
    case 'X':
        return SZOMB;
    // Other letters, such as 'S' and 'D', count as sleeping.
    default:
        return SSLEEP;
    }
}

int processRecord(pid_t pid, void *oldp, size_t *oldlenp) {
    kinfo_proc record{};
    platform::bsd::ProcessStat stat;
    std::string status;
    // The status file is read only if stat could be read, so error keeps the first failure.
    int error = platform::bsd::readProcessStat(pid, "stat", stat);
    if (error == 0) {
        error = platform::bsd::readProcessFile(pid, "status", status);
    }
    const std::optional<uid_t> user = platform::bsd::effectiveUserIn(status);
    // Without the test of error, a process that has ended would be reported as EIO, since its
    // empty status text has no user either.
    if (error == 0 && !user) {
        error = EIO;
    }
    if (error == 0) {
        record.kp_proc.p_flag = int(stat.flags);
        record.kp_proc.p_stat = statusOf(stat.state);
        record.kp_proc.p_pid = pid;
        setCommand(record, stat.name);
        record.kp_eproc.e_ucred.cr_uid = *user;
        record.kp_eproc.e_ppid = stat.parent;
        record.kp_eproc.e_pgid = stat.group;
    } else if (!endedOrHidden(error)) {
        return fail(error);
    }
    // For a process that has ended the record is still all zero here, so a caller can recognise it
    // by p_pid being 0.
    return answer(&record, sizeof record, oldp, oldlenp);
}

int processArguments(pid_t pid, void *oldp, size_t *oldlenp) {
    std::string commandLine;
    const int error = platform::bsd::readProcessFile(pid, "cmdline", commandLine);
    std::string area;
    if (error == 0) {
        // A kernel thread or a process of another user shows no executable.
        platform::bsd::readProcessLink(pid, "exe", area);
        // Added even when the link gave nothing, so the command line starts after the first NUL in
        // either case.
        area.push_back('\0');
        area += commandLine;
    } else if (!endedOrHidden(error)) {
        return fail(error);
    }
    // Shortened to the caller's room, so answer does not fail with ENOMEM. A size query skips this
    // and gets the full length.
    if (oldp != nullptr) {
        area.resize(std::min(area.size(), *oldlenp));
    }
    return answer(area.data(), area.size(), oldp, oldlenp);
}

int argumentMaximum(void *oldp, size_t *oldlenp) {
    // Compared as long before the conversion, so a limit above INT32_MAX is capped instead of
    // wrapping.
    const int maximum = int(std::min<long>(sysconf(_SC_ARG_MAX), INT32_MAX));
    return answer(&maximum, sizeof maximum, oldp, oldlenp);
}

int loadAverage(void *oldp, size_t *oldlenp) {
    struct sysinfo info {};
    // The errno of the query is left as it is for the caller.
    if (s_systemInformation(&info) != 0) {
        return -1;
    }
    loadavg averages{};
    for (int i = 0; i < 3; ++i) {
        averages.ldavg[i] = uint32_t(info.loads[i]);
    }
    // The loads are fixed-point numbers with SI_LOAD_SHIFT (16) fraction bits: a load of 98304
    // divided by 65536 is 1.5.
    averages.fscale = 1 << SI_LOAD_SHIFT;
    return answer(&averages, sizeof averages, oldp, oldlenp);
}

// The first "cpu MHz" of cpuinfo in hertz, or 0.
uint64_t cpuinfoHertz() {
    std::string cpuinfo;
    if (platform::bsd::readSystemFile("/proc/cpuinfo", cpuinfo) != 0) {
        return 0;
    }
    const size_t key = cpuinfo.find("cpu MHz");
    const size_t colon = key == std::string::npos ? key : cpuinfo.find(':', key);
    if (colon == std::string::npos) {
        return 0;
    }
    // Whole megahertz, then up to six decimals, read without the locale.
    const char *end = cpuinfo.data() + std::min(cpuinfo.find('\n', colon), cpuinfo.size());
    const char *cursor = cpuinfo.data() + colon + 1;
    // from_chars does not skip blanks itself, so they are stepped over here.
    while (cursor < end && (*cursor == ' ' || *cursor == '\t')) {
        ++cursor;
    }
    uint64_t megahertz = 0;
    const auto whole = std::from_chars(cursor, end, megahertz);
    if (whole.ec != std::errc()) {
        return 0;
    }
    uint64_t hertz = megahertz * 1000000;
    if (whole.ptr < end && *whole.ptr == '.') {
        // The weight in hertz of the first decimal. "2893.202" gives 2893000000 + 200000 + 0 +
        // 2000 = 2893202000. After six digits scale reaches 0 and ends the loop.
        uint64_t scale = 100000;
        for (const char *digit = whole.ptr + 1; digit < end && scale > 0 && *digit >= '0' && *digit <= '9'; ++digit) {
            hertz += uint64_t(*digit - '0') * scale;
            scale /= 10;
        }
    }
    return hertz;
}

int cpuFrequency(void *oldp, size_t *oldlenp) {
    uint64_t hertz = 0;
    // In order of preference; the loop ends at the first file that gives a number other than 0.
    for (const char *file : {"base_frequency", "cpuinfo_max_freq"}) {
        std::string text;
        const std::vector<uint64_t> kilohertz =
            platform::bsd::readSystemFile(std::string("/sys/devices/system/cpu/cpu0/cpufreq/") + file, text) == 0
                ? platform::bsd::numbersAfterKey(text, "")
                : std::vector<uint64_t>{};
        if (!kilohertz.empty() && kilohertz[0] != 0) {
            hertz = kilohertz[0] * 1000;
            break;
        }
    }
    // The assignment inside the condition runs cpuinfoHertz only when neither file gave a value.
    if (hertz == 0 && (hertz = cpuinfoHertz()) == 0) {
        return fail(ENOENT);
    }
    return answer(&hertz, sizeof hertz, oldp, oldlenp);
}

int memorySize(void *oldp, size_t *oldlenp) {
    // Widened before multiplying, so the product is not limited to the width of long.
    const uint64_t bytes = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    return answer(&bytes, sizeof bytes, oldp, oldlenp);
}

} // namespace

int sysctl(int *name, unsigned int namelen, void *oldp, size_t *oldlenp, void *newp, size_t) {
    // From here on name[0] and name[1] can be read. The branches below compare namelen before they
    // touch name[2] or name[3], so a short name is not read past its end.
    if (name == nullptr || namelen < 2) {
        return fail(ENOTDIR);
    }
    if (newp != nullptr) {
        return fail(EPERM);
    }
    if (oldlenp == nullptr) {
        return fail(EFAULT);
    }
    if (name[0] == CTL_KERN && name[1] == KERN_PROC && namelen == 3 && name[2] == KERN_PROC_ALL) {
        return processTable(oldp, oldlenp);
    }
    if (name[0] == CTL_KERN && name[1] == KERN_PROC && namelen == 4 && name[2] == KERN_PROC_PID) {
        return processRecord(name[3], oldp, oldlenp);
    }
    if (name[0] == CTL_KERN && name[1] == KERN_PROCARGS && namelen == 3) {
        return processArguments(name[2], oldp, oldlenp);
    }
    if (name[0] == CTL_KERN && name[1] == KERN_ARGMAX && namelen == 2) {
        return argumentMaximum(oldp, oldlenp);
    }
    if (name[0] == CTL_VM && name[1] == VM_LOADAVG && namelen == 2) {
        return loadAverage(oldp, oldlenp);
    }
    if (name[0] == CTL_HW && name[1] == HW_CPU_FREQ && namelen == 2) {
        return cpuFrequency(oldp, oldlenp);
    }
    if (name[0] == CTL_HW && name[1] == HW_MEMSIZE && namelen == 2) {
        return memorySize(oldp, oldlenp);
    }
    return fail(ENOTDIR);
}

namespace platform::bsd::testing {

void setSystemInformation(int (*query)(struct sysinfo *info)) {
    // Null puts the C library's function back, so the pointer can be called without a test.
    s_systemInformation = query != nullptr ? query : ::sysinfo;
}

} // namespace platform::bsd::testing
