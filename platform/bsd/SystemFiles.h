// The running system's files that the stand-in reads, /proc and /sys, and
// what it reads of a process's /proc entries.
//
// Every path is absolute ("/proc/stat") and is read below one root, "/"
// unless a test moves it (testing::setSystemRoot), so that fixture trees
// give exact figures. Reads use plain system calls and answer 0 or the errno
// of the failure (ENOENT or ESRCH when a process has ended, EACCES when it
// may not be inspected); they never throw.
//
// While a ProcessFilesHold on a pid lives, the files and folders of that
// process read through readProcessFile and listProcessFolder are read once
// and answered again from memory, so that the queries of one moment agree
// and cost one read each. Any thread may call these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::bsd {

// root + path.
std::string systemPath(const std::string &path);
int readSystemFile(const std::string &path, std::string &contents);
// The entries of a folder, without "." and "..", in no particular order.
int listSystemFolder(const std::string &path, std::vector<std::string> &names);
int readSystemLink(const std::string &path, std::string &target);
// A read-only, close-on-exec descriptor (the caller's to close), or -1 with errno.
int openSystemFile(const std::string &path);
// The whole file behind such a descriptor, read from its start, so that one
// descriptor serves any number of readings.
int readSystemDescriptor(int descriptor, std::string &contents);

// /proc/<pid>/<name>, through a live hold's cache.
int readProcessFile(pid_t pid, const std::string &name, std::string &contents);
int listProcessFolder(pid_t pid, const std::string &name, std::vector<std::string> &names);
int readProcessLink(pid_t pid, const std::string &name, std::string &target);
// The number of open descriptors of a process (/proc/<pid>/fd): the folder's
// size where the kernel reports it so, else its entries counted.
int countProcessDescriptors(pid_t pid, size_t &count);

class ProcessFilesHold {
  public:
    explicit ProcessFilesHold(pid_t pid);
    ~ProcessFilesHold();
    ProcessFilesHold(const ProcessFilesHold &) = delete;
    ProcessFilesHold &operator=(const ProcessFilesHold &) = delete;

    struct Files;

  private:
    pid_t m_pid;
    std::shared_ptr<Files> m_files;
};

// The fields of a stat line (/proc/PID/stat or /proc/PID/task/TID/stat)
// that the stand-in uses; times are in clock ticks, sizes in bytes.
struct ProcessStat {
    std::string name; // between the first '(' and the last ')'
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
    uint32_t flags = 0;
    uint64_t minorFaults = 0;
    uint64_t majorFaults = 0;
    uint64_t userTicks = 0;
    uint64_t systemTicks = 0;
    uint64_t threads = 0;
    uint64_t virtualBytes = 0;
    uint64_t residentPages = 0;
};

// Reads and parses /proc/<pid>/<name>: 0, the read's errno, or EIO for a
// line that does not parse.
int readProcessStat(pid_t pid, const std::string &name, ProcessStat &stat);

// The numbers that follow key (and any blanks and colons) on the first line
// of text that starts with key: "MemFree:" of meminfo, "cpu " of stat.
std::vector<uint64_t> numbersAfterKey(std::string_view text, std::string_view key);

namespace testing {

// Reads from below root from now on ("/" restores the system's own files).
// Not to be called while another thread reads.
void setSystemRoot(const std::string &root);

} // namespace testing

} // namespace platform::bsd
