#include "tessik/process/CProcessStatus.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace tessik {

namespace {

// True when /proc/PID/stat shows the process as a zombie (or dead).
bool isZombie(int pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::FILE *file = std::fopen(path, "re");
    if (file == nullptr) {
        return false;
    }
    char line[512];
    const size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // The command name in parentheses may hold any character, ')' included:
    // the state follows the last ')'.
    const char *close = std::strrchr(line, ')');
    if (close == nullptr || close[1] != ' ') {
        return false;
    }
    return close[2] == 'Z' || close[2] == 'X';
}

} // namespace

CProcessStatus::CProcessStatus(int pid) : m_pid(pid) {}

CProcessStatus::~CProcessStatus() = default;

bool CProcessStatus::isGone() const { return m_pid <= 0 || kill(m_pid, 0) != 0 || isZombie(m_pid); }

} // namespace tessik
