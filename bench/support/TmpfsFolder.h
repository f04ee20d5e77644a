// The folder benchmarks keep their files in: /dev/shm when it is a writable
// folder (tmpfs, so that no disk is measured), else $TMPDIR or /tmp.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

inline std::string tmpfsFolder() {
    struct stat status {};
    if (stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    const char *tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

} // namespace bench
