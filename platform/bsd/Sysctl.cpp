#include "platform/bsd/Sysctl.h"

#include "platform/bsd/ProcFS.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Room for processes that start between the size query and the read.
constexpr size_t kSpareRecords = 32;

bool asksForTheProcessTable(const int *name, unsigned int namelen) {
    return name != nullptr && namelen == 3 && name[0] == CTL_KERN && name[1] == KERN_PROC && name[2] == KERN_PROC_ALL;
}

// The kernel's command name, or the first argument's last component when
// the kernel had to cut the name.
std::string shortCommandNameOf(pid_t pid, const std::string &kernelName) {
    constexpr size_t kKernelNameLimit = 15;
    if (kernelName.size() < kKernelNameLimit) {
        return kernelName;
    }
    const std::string argument = platform::bsd::firstArgumentOf(pid).value_or("");
    const std::string last = argument.substr(argument.rfind('/') + 1);
    if (last.size() > kernelName.size() && last.starts_with(kernelName)) {
        return last.substr(0, MAXCOMLEN);
    }
    return kernelName;
}

std::vector<kinfo_proc> processTable() {
    std::vector<kinfo_proc> table;
    for (const pid_t pid : platform::bsd::listProcessIDs()) {
        const std::optional<uid_t> user = platform::bsd::effectiveUserOf(pid);
        const std::optional<std::string> name = platform::bsd::commandNameOf(pid);
        if (!user || !name) {
            continue;
        }
        kinfo_proc record{};
        record.kp_proc.p_pid = pid;
        const std::string shortName = shortCommandNameOf(pid, *name);
        std::memcpy(record.kp_proc.p_comm, shortName.data(), std::min(shortName.size(), size_t(MAXCOMLEN)));
        record.kp_eproc.e_ucred.cr_uid = *user;
        table.push_back(record);
    }
    return table;
}

int fail(int error) {
    errno = error;
    return -1;
}

} // namespace

int sysctl(int *name, unsigned int namelen, void *oldp, size_t *oldlenp, void *newp, size_t) {
    if (!asksForTheProcessTable(name, namelen)) {
        return fail(ENOTDIR);
    }
    if (newp != nullptr) {
        return fail(EPERM);
    }
    if (oldlenp == nullptr) {
        return fail(EFAULT);
    }
    const std::vector<kinfo_proc> table = processTable();
    const size_t size = table.size() * sizeof(kinfo_proc);
    if (oldp == nullptr) {
        *oldlenp = size + kSpareRecords * sizeof(kinfo_proc);
        return 0;
    }
    if (size > *oldlenp) {
        return fail(ENOMEM);
    }
    std::memcpy(oldp, table.data(), size);
    *oldlenp = size;
    return 0;
}
