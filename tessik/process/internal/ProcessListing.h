// The processes ProcessUtilities looks at: the kernel's process table, and
// the running applications of the effective user (process id and bundle
// path, in ascending id order).
#pragma once

#include "platform/bsd/Sysctl.h"

#include <string>
#include <vector>

namespace tessik::internal {

// Every process; a failed query throws CException type 1 "System Error =
// %d {%s}" "Error from sysctl".
std::vector<kinfo_proc> readProcessTable();

struct SApplicationProcess {
    int pid;
    std::string bundlePath;
};

// Empty when the process table cannot be read.
std::vector<SApplicationProcess> listApplicationProcesses();

} // namespace tessik::internal
