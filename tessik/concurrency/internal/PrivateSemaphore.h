// Opening a POSIX named semaphore that only this user can have made.
//
// A new semaphore is created exclusively, mode 0600 (less the file-creation
// mask), with count free units. A semaphore that exists already is used only
// when the object behind its name passes the same check as the framework's
// FIFOs: on Linux the file "/dev/shm/sem.<name without its leading '/'>",
// examined without following a link, must be a regular file owned by the
// effective user with no group or other permission bits. Another user who
// made the name first would otherwise share, or hold, the caller's lock.
#pragma once

#include <semaphore.h>

namespace tessik::internal {

// The open semaphore, or SEM_FAILED with errno (EPERM for one that fails the
// check).
sem_t *openPrivateSemaphore(const char *name, unsigned count);

} // namespace tessik::internal
