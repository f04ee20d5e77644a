// The kernel's per-process queries, as far as the framework asks them: the
// path of a process's executable, as the kernel records it (/proc/PID/exe),
// not as its command line claims.
#pragma once

#include <cstdint>

enum : uint32_t { PROC_PIDPATHINFO_MAXSIZE = 4096 };

// Writes the zero-terminated path into buffer and returns its length; 0
// with errno when the process is gone, may not be inspected, its executable
// was removed (ENOENT), or the path does not fit (ENAMETOOLONG).
int proc_pidpath(int pid, void *buffer, uint32_t buffersize);
