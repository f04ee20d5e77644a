// tessik::CIdleSleepPreventor: keeps the machine from idle sleep while it
// lives. Create one when long work begins and destroy it when the work
// ends; preventers nest and may be made and destroyed on any thread.
//
// While at least one preventer lives, one detached thread of the process
// reports overall activity to power management (platform/toolbox/Power.h)
// at once and then every 15 seconds. The destructor only counts the
// preventer out; the thread ends by itself at its first wake-up after the
// last preventer has gone, after one more report. A preventer made before
// that wake-up keeps the thread; one made after it starts a new thread.
//
// The statics are read and changed only under the process-wide preventer
// mutex. Throws (as CException, type 6, with the error number) "pthread_once
// failed" and "failed to create pthread", after the system-error text; a
// failed constructor leaves the count and the thread flag as they were.
// The destructor never throws.
#pragma once

#include <cstdint>
#include <pthread.h>

namespace tessik {

class CIdleSleepPreventor {
  public:
    CIdleSleepPreventor();
    CIdleSleepPreventor(const CIdleSleepPreventor &) = delete;
    CIdleSleepPreventor &operator=(const CIdleSleepPreventor &) = delete;
    virtual ~CIdleSleepPreventor();

    // The reporting thread's body; argument is the thread's own reference
    // to the preventer mutex (a CMutexRef it deletes).
    static void *threadProc(void *argument);

    // Living preventers.
    static int s_nestedLevel;
    // 1 from the moment a preventer starts the thread until the thread
    // decides to end.
    static int32_t s_threadExists;
    static pthread_t s_pthread;
    // Detached; destroyed by the thread when it ends.
    static pthread_attr_t s_threadAttributes;
};

} // namespace tessik
