#include "tessik/concurrency/CThreadList.h"

#include "tessik/base/internal/SystemError.h"
#include "tessik/concurrency/CAutoMutex.h"

namespace tessik {

void CThreadList::CThreadMonitor::start(double seconds) {
    if (!isThreadRunning()) {
        run(seconds);
    }
}

void CThreadList::CThreadMonitor::stop() { sleepUntilThreadExits(true, 10); }

void CThreadList::CThreadMonitor::runOnce() {
    try {
        m_list.purge();
    } catch (...) { // NOLINT: the monitor goes on at its interval whatever a purge throws
    }
}

CThreadList::CThreadList() : m_listMutex(new CMutex) {}

CThreadList::~CThreadList() {
    try {
        stopMonitoring();
    } catch (const CException &e) {
        internal::reportSwallowedException("~CThreadList", e);
    }
}

int CThreadList::count() const {
    CAutoMutex guard(m_listMutex, CAutoMutex::kLockNow);
    return int(m_threads.size());
}

void CThreadList::add(const CThreadRef &thread) {
    CAutoMutex guard(m_listMutex, CAutoMutex::kLockNow);
    m_threads.push_back(thread);
}

void CThreadList::remove(const CThreadRef &thread) {
    // Declared before the guard: the references are dropped after the mutex
    // is released.
    std::list<CThreadRef> removed;
    CAutoMutex guard(m_listMutex, CAutoMutex::kLockNow);
    for (auto entry = m_threads.begin(); entry != m_threads.end();) {
        auto next = std::next(entry);
        if (entry->get() == thread.get()) {
            removed.splice(removed.end(), m_threads, entry);
        }
        entry = next;
    }
}

void CThreadList::purge() {
    // Declared before the guard: the references are dropped after the mutex
    // is released, on every way out.
    std::list<CThreadRef> stopped;
    CAutoMutex guard(m_listMutex, CAutoMutex::kLockNow);
    for (auto entry = m_threads.begin(); entry != m_threads.end();) {
        auto next = std::next(entry);
        if (!(*entry)->isThreadRunning()) {
            stopped.splice(stopped.end(), m_threads, entry);
        }
        entry = next;
    }
}

void CThreadList::startMonitoring(double seconds) {
    if (m_monitor.isNull()) {
        m_monitor = new CThreadMonitor(*this);
    }
    monitor()->start(seconds);
}

void CThreadList::stopMonitoring() {
    if (m_monitor.isNull()) {
        return;
    }
    monitor()->stop();
    m_monitor = nullptr;
}

bool CThreadList::isMonitoring() const { return !m_monitor.isNull() && m_monitor->isThreadRunning(); }

} // namespace tessik
