// tessik::CPThread: a worker whose loop runs on a detached POSIX thread.
//
// Every run creates a new detached thread from the worker's attributes;
// nothing joins it and it does not retain the worker: the owner keeps a
// reference until the run state is 0. The worker carries the POSIX priority
// number of the threads it creates (0 in fresh attributes). Linux's default
// scheduler has no priority range, so the number is kept beside the
// attributes and a thread applies a non-zero priority p best-effort, as its
// nice value lowered by p (raised when p is negative) from the one it
// inherited, when it starts; asking for a priority never fails.
// runWithPriority(seconds, delta) adds delta to the priority left by earlier
// calls and runs.
//
// The constructor also switches the object framework into its multithreaded
// mode (setNSMultiThreaded). Throws (as CException, type 6, with the error
// number) "failed to create pthread", "couldn't get thread scheduling
// parameters" and "failed to initialise thread attributes"; run's
// exceptions (CThread.h).
#pragma once

#include "tessik/concurrency/CThread.h"

#include <pthread.h>

namespace tessik {

class CPThread : public CThread {
  public:
    CPThread();
    ~CPThread() override;

    void createThread() override;
    virtual int getPriority() const;
    virtual void setPriority(int priority);

    void runWithPriority(double seconds, int delta);

    // Detaches one idle object-framework thread the first time the framework
    // is found single-threaded; later calls do nothing.
    static void setNSMultiThreaded();

  private:
    static void *threadProc(void *worker);

    pthread_attr_t m_threadAttributes;
    pthread_t m_thread{};
    int m_priority = 0;
    // The priority of the thread being started, fixed by createThread so a
    // later setPriority does not reach a thread that is already starting.
    int m_startPriority = 0;
};

} // namespace tessik
