/*
 * Reads single facts about a process from its /proc entries and parses them into plain values.
 * Text files go through readProcessFile, so an active ProcessFilesHold can answer them, while the
 * executable's link is read directly. A failed read becomes an empty optional, or kUnknown for the
 * state, and its error number is not passed on.
 */
#include "platform/bsd/ProcFS.h"

#include "platform/bsd/SystemFiles.h"

#include <algorithm>
#include <cstdlib>

namespace platform::bsd {

namespace {

std::optional<std::string> contentsOf(pid_t pid, const char *name) {
    std::string contents;
    if (readProcessFile(pid, name, contents) != 0) {
        return std::nullopt;
    }
    return contents;
}

} // namespace

std::vector<pid_t> listProcessIDs() {
    std::vector<pid_t> pids;
    std::vector<std::string> names;
    listSystemFolder("/proc", names);
    for (const std::string &name : names) {
        char *end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        // The whole name has to be a number: "42" is kept, while "self" stops the conversion at
        // its first letter and is skipped.
        if (*end == '\0' && pid > 0) {
            pids.push_back(pid_t(pid));
        }
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

// An unreadable status file becomes empty text, in which no "Uid:" line is found, so the answer is
// nothing.
std::optional<uid_t> effectiveUserOf(pid_t pid) { return effectiveUserIn(contentsOf(pid, "status").value_or("")); }

std::optional<uid_t> effectiveUserIn(const std::string &status) {
    // The leading new line ties the key to the start of a line; the 5 added below is the length of
    // "\nUid:".
    const size_t line = status.find("\nUid:");
    if (line == std::string::npos) {
        return std::nullopt;
    }
    // "Uid:" real, effective, saved and file-system ids.
    const char *next = status.c_str() + line + 5;
    char *end = nullptr;
    // This call only steps over the real id and leaves end at the next one: "1000 0 0 0" gives 0.
    std::strtoul(next, &end, 10);
    const unsigned long effective = std::strtoul(end, &end, 10);
    return uid_t(effective);
}

std::optional<std::string> executableOf(pid_t pid) {
    std::string executable;
    if (readProcessLink(pid, "exe", executable) != 0 || executable.empty()) {
        return std::nullopt;
    }
    // The kernel adds this suffix to the link's text once the file has been unlinked.
    const std::string deleted = " (deleted)";
    if (executable.size() > deleted.size() && executable.ends_with(deleted)) {
        return std::nullopt;
    }
    return executable;
}

std::optional<std::string> commandNameOf(pid_t pid) {
    std::optional<std::string> name = contentsOf(pid, "comm");
    // The kernel ends comm with a new line that is not part of the name.
    if (name && !name->empty() && name->back() == '\n') {
        name->pop_back();
    }
    return name;
}

std::optional<std::string> firstArgumentOf(pid_t pid) {
    const std::optional<std::string> commandLine = contentsOf(pid, "cmdline");
    if (!commandLine || commandLine->empty()) {
        return std::nullopt;
    }
    // The words are separated by NULs, so building from c_str() stops after the first one.
    return std::string(commandLine->c_str());
}

ProcessState processState(pid_t pid) {
    ProcessStat stat;
    if (readProcessStat(pid, "stat", stat) != 0) {
        return ProcessState::kUnknown;
    }
    return stat.state == 'Z' || stat.state == 'X' ? ProcessState::kEnded : ProcessState::kLive;
}

} // namespace platform::bsd
