/*
 * Reads the kernel's process table and narrows it to the applications of the caller's effective
 * user, each given by process id and outer bundle path. readProcessTable throws when a query
 * fails, while listApplicationProcesses, which builds on it, returns an empty list instead.
 */
#include "tessik/process/internal/ProcessListing.h"

#include "platform/bsd/Libproc.h"
#include "platform/cf/BundleLayout.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CException.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace tessik::internal {

namespace {

[[noreturn]] void throwSysctlError(int error) {
    throwSystemError<CException>(kinds::kParam, error, "Error from sysctl");
}

std::optional<std::string> executableOf(int pid) {
    char path[PROC_PIDPATHINFO_MAXSIZE];
    const int length = proc_pidpath(pid, path, sizeof path);
    if (length <= 0) {
        return std::nullopt;
    }
    return std::string(path, size_t(length));
}

} // namespace

std::vector<kinfo_proc> readProcessTable() {
    int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL};
    size_t size = 0;
    // Without a buffer, sysctl only reports how many bytes the table needs.
    if (sysctl(name, 3, nullptr, &size, nullptr, 0) != 0) {
        throwSysctlError(errno);
    }
    CBufferRef table(new CBuffer(int(size), false));
    // Here size goes in as the room available and comes back as the bytes written, so the record
    // count below must be taken after this call.
    if (sysctl(name, 3, table->getModifiablePtr(), &size, nullptr, 0) != 0) {
        throwSysctlError(errno);
    }
    std::vector<kinfo_proc> records(size / sizeof(kinfo_proc));
    std::memcpy(records.data(), table->getBufferPtr(), records.size() * sizeof(kinfo_proc));
    return records;
}

std::vector<SApplicationProcess> listApplicationProcesses() {
    std::vector<SApplicationProcess> applications;
    std::vector<kinfo_proc> table;
    try {
        table = readProcessTable();
    } catch (const CException &) {
        return applications;
    }
    for (const kinfo_proc &process : table) {
        if (process.kp_eproc.e_ucred.cr_uid != geteuid()) {
            continue;
        }
        // A process may have ended since the table was read; it then has no path and is left out,
        // like one outside a bundle.
        const std::optional<std::string> executable = executableOf(process.kp_proc.p_pid);
        const std::optional<std::string> bundle = executable ? platform::cf::outerBundleOf(*executable) : std::nullopt;
        if (bundle) {
            applications.push_back({process.kp_proc.p_pid, *bundle});
        }
    }
    return applications;
}

} // namespace tessik::internal
