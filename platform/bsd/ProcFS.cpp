#include "platform/bsd/ProcFS.h"

#include "platform/internal/FileContents.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace platform::bsd {

namespace {

std::string procPath(pid_t pid, const char *entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

std::optional<std::string> contentsOf(const std::string &path) { return readFileContents(path); }

} // namespace

std::vector<pid_t> listProcessIDs() {
    std::vector<pid_t> pids;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 0) {
            pids.push_back(pid_t(pid));
        }
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<uid_t> effectiveUserOf(pid_t pid) {
    const std::optional<std::string> status = contentsOf(procPath(pid, "status"));
    if (!status) {
        return std::nullopt;
    }
    const size_t line = status->find("\nUid:");
    if (line == std::string::npos) {
        return std::nullopt;
    }
    // "Uid:" real, effective, saved and file-system ids.
    const char *next = status->c_str() + line + 5;
    char *end = nullptr;
    std::strtoul(next, &end, 10);
    const unsigned long effective = std::strtoul(end, &end, 10);
    return uid_t(effective);
}

std::optional<std::string> executableOf(pid_t pid) {
    char path[4096];
    const ssize_t length = readlink(procPath(pid, "exe").c_str(), path, sizeof path);
    if (length <= 0 || size_t(length) >= sizeof path) {
        return std::nullopt;
    }
    const std::string executable(path, size_t(length));
    const std::string deleted = " (deleted)";
    if (executable.size() > deleted.size() && executable.ends_with(deleted)) {
        return std::nullopt;
    }
    return executable;
}

std::optional<std::string> commandNameOf(pid_t pid) {
    std::optional<std::string> name = contentsOf(procPath(pid, "comm"));
    if (name && !name->empty() && name->back() == '\n') {
        name->pop_back();
    }
    return name;
}

std::optional<std::string> firstArgumentOf(pid_t pid) {
    const std::optional<std::string> commandLine = contentsOf(procPath(pid, "cmdline"));
    if (!commandLine || commandLine->empty()) {
        return std::nullopt;
    }
    return std::string(commandLine->c_str());
}

ProcessState processState(pid_t pid) {
    const std::optional<std::string> stat = contentsOf(procPath(pid, "stat"));
    // The command name in parentheses may hold any character, ") " included:
    // the state follows the last ')'.
    const size_t nameEnd = stat ? stat->rfind(')') : std::string::npos;
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat->size() || (*stat)[nameEnd + 1] != ' ') {
        return ProcessState::kUnknown;
    }
    const char state = (*stat)[nameEnd + 2];
    return state == 'Z' || state == 'X' ? ProcessState::kEnded : ProcessState::kLive;
}

} // namespace platform::bsd
