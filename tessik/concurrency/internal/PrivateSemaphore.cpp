#include "tessik/concurrency/internal/PrivateSemaphore.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tessik::internal {

namespace {

constexpr mode_t kPrivateToTheUser = 0600;
// Tries for a name that another process removes while this one opens it.
constexpr int kOpenAttempts = 16;

// 0 when the object behind the name is a private file of the effective user;
// else the error: EPERM, or what lstat said.
int checkObjectBehind(const char *name) {
    const std::string path = std::string("/dev/shm/sem.") + (name[0] == '/' ? name + 1 : name);
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return errno;
    }
    const bool isPrivate =
        S_ISREG(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    return isPrivate ? 0 : EPERM;
}

} // namespace

sem_t *openPrivateSemaphore(const char *name, unsigned count) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        sem_t *created = sem_open(name, O_CREAT | O_EXCL, kPrivateToTheUser, count);
        if (created != SEM_FAILED || errno != EEXIST) {
            return created;
        }
        const int problem = checkObjectBehind(name);
        if (problem == ENOENT) {
            continue;
        }
        if (problem != 0) {
            errno = problem;
            return SEM_FAILED;
        }
        sem_t *existing = sem_open(name, 0);
        if (existing != SEM_FAILED || errno != ENOENT) {
            return existing;
        }
    }
    errno = EEXIST;
    return SEM_FAILED;
}

} // namespace tessik::internal
