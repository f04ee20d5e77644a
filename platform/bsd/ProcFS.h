// What the platform layer and the framework read of a process from /proc. Every answer is taken
// afresh; a process that has ended, or that the caller may not inspect,
// gives nothing.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::bsd {

// The ids of every process, ascending.
std::vector<pid_t> listProcessIDs();
// The effective user id ("Uid:" of /proc/PID/status).
std::optional<uid_t> effectiveUserOf(pid_t pid);
// The effective user id in the text of a status file.
std::optional<uid_t> effectiveUserIn(const std::string &status);
// The executable's path (/proc/PID/exe); nothing for a deleted executable.
std::optional<std::string> executableOf(pid_t pid);
// The kernel's command name (/proc/PID/comm), at most 15 characters.
std::optional<std::string> commandNameOf(pid_t pid);
// The first word of the command line (/proc/PID/cmdline).
std::optional<std::string> firstArgumentOf(pid_t pid);

// The state /proc/PID/stat shows: a zombie (Z) or dead (X) process has
// ended; a process whose entry cannot be read is unknown.
enum class ProcessState { kUnknown, kLive, kEnded };
ProcessState processState(pid_t pid);

} // namespace platform::bsd
