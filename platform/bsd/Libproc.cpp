/*
 * Looks up a process's executable through ProcFS and turns an empty answer into a 0 return with
 * errno set.
 */
#include "platform/bsd/Libproc.h"

#include "platform/bsd/ProcFS.h"

#include <cerrno>
#include <cstring>

int proc_pidpath(int pid, void *buffer, uint32_t buffersize) {
    // Cleared first, so a lookup that ends without a failing system call still shows 0 below and
    // becomes ENOENT.
    errno = 0;
    const std::optional<std::string> path = platform::bsd::executableOf(pid);
    if (!path) {
        if (errno == 0) {
            errno = ENOENT;
        }
        return 0;
    }
    if (buffer == nullptr || path->size() + 1 > buffersize) {
        errno = ENAMETOOLONG;
        return 0;
    }
    std::memcpy(buffer, path->c_str(), path->size() + 1);
    return int(path->size());
}
