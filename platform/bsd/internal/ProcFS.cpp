/*
 * Answers questions about running processes from the text files and links under /proc. Callers get
 * process ids from listProcessIDs and pass them to the per-process queries. Nothing is kept
 * between calls, so a process may end between the listing and a query, or between two queries. An
 * empty optional then stands for the failure, without its cause.
 */
#include "platform/bsd/internal/ProcFS.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace platform::bsd {

namespace {

std::string procPath(pid_t pid, const char *entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

std::optional<std::string> contentsOf(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    // A process that ends while it is read fails the read (ESRCH), which
    // the stream reports by throwing.
    try {
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure &) {
        return std::nullopt;
    }
}

} // namespace

std::vector<pid_t> listProcessIDs() {
    // An unreadable /proc gives an empty list, the same answer as finding no process.
    std::vector<pid_t> pids;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only a name that is a number to its last character counts: "123" passes, while "self"
        // stops the parse at its first letter.
        if (*end == '\0' && pid > 0) {
            pids.push_back(pid_t(pid));
        }
    }
    closedir(proc);
    // readdir promises no order, so sorting gives callers ascending ids.
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<uid_t> effectiveUserOf(pid_t pid) {
    const std::optional<std::string> status = contentsOf(procPath(pid, "status"));
    if (!status) {
        return std::nullopt;
    }
    // The leading newline ties the match to the start of a line; it and "Uid:" are the five
    // characters skipped below.
    const size_t line = status->find("\nUid:");
    if (line == std::string::npos) {
        return std::nullopt;
    }
    // "Uid:" real, effective, saved and file-system ids.
    const char *next = status->c_str() + line + 5;
    char *end = nullptr;
    std::strtoul(next, &end, 10);
    // The first strtoul only moves end past the real id, so this one reads the second number.
    const unsigned long effective = std::strtoul(end, &end, 10);
    return uid_t(effective);
}

std::optional<std::string> executableOf(pid_t pid) {
    char path[4096];
    const ssize_t length = readlink(procPath(pid, "exe").c_str(), path, sizeof path);
    // readlink cuts a long target without telling and adds no terminator, so a full buffer counts
    // as a failure.
    if (length <= 0 || size_t(length) >= sizeof path) {
        return std::nullopt;
    }
    const std::string executable(path, size_t(length));
    const std::string deleted = " (deleted)";
    // The kernel adds this suffix once the file is unlinked, and the path then no longer leads to
    // the running program.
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
    // Arguments are separated by NUL bytes, so building from c_str() stops after the first one.
    return std::string(commandLine->c_str());
}

} // namespace platform::bsd
