// tessik::CThreadList: references to workers, kept alive while they run.
//
// add appends a reference (duplicates and null are taken as they come),
// remove drops every entry of one worker, purge drops the entries whose
// worker has stopped (run state 0, which includes a worker never started:
// add workers after run). With monitoring on, a worker of the list's own,
// CThreadMonitor, purges at a fixed interval. Every list operation holds the
// list's mutex for its whole length, so any thread may add, remove, count
// and purge while the monitor runs; dropped references are released after
// the mutex is, so a worker's destructor never runs under it (and may use
// the list). startMonitoring, stopMonitoring and isMonitoring belong to the
// list's owner, one thread at a time.
//
// purge meets a null entry with the null-reference error of CSharedObjectRef:
// the entries before it are purged, it and those after it stay. Mutex
// failures pass to the caller. The monitor swallows every failure of its
// purges. Destroying the list stops the monitor and waits for its thread to
// end, then drops every reference; the workers' own threads are neither
// stopped nor waited for, so a worker whose last reference is the list's
// must have stopped before the list goes.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/concurrency/CMutex.h"
#include "tessik/concurrency/CPThread.h"
#include "tessik/concurrency/CThread.h"

#include <list>

namespace tessik {

class CThreadList : public CSharedObject {
  public:
    // Purges its list at the interval it was started with.
    class CThreadMonitor : public CPThread {
      public:
        explicit CThreadMonitor(CThreadList &list) : m_list(list) {}

        // Runs when not running; a running monitor keeps its interval.
        void start(double seconds);
        // Requests the exit and polls every 10 microseconds until stopped.
        void stop();
        void runOnce() override;

      private:
        // Not counted: the list owns the monitor and outlives it.
        CThreadList &m_list;
    };

    CThreadList();
    CThreadList(const CThreadList &) = delete;
    CThreadList &operator=(const CThreadList &) = delete;
    ~CThreadList() override;

    int count() const;
    void add(const CThreadRef &thread);
    void remove(const CThreadRef &thread);
    void purge();

    void startMonitoring(double seconds);
    void stopMonitoring();
    bool isMonitoring() const;

  private:
    CThreadMonitor *monitor() const { return static_cast<CThreadMonitor *>(m_monitor.get()); }

    mutable CMutexRef m_listMutex;
    std::list<CThreadRef> m_threads;
    CThreadRef m_monitor;
};

} // namespace tessik
