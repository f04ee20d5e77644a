/*
 * Keeps one detached thread reporting system activity while the count of living objects is above
 * zero. Constructors raise the count and start the thread when none exists, destructors only lower
 * it, and the thread checks it after each report and then either ends or sleeps. The check and the
 * clearing of the exists flag share one hold of the mutex, so a constructor either finds a thread
 * that will still see its count or starts a new one.
 */
#include "tessik/process/CIdleSleepPreventor.h"

#include "platform/toolbox/Power.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/concurrency/CAutoMutex.h"
#include "tessik/process/internal/IdleSleepReporting.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tessik {

int CIdleSleepPreventor::s_nestedLevel = 0;
int32_t CIdleSleepPreventor::s_threadExists = 0;
pthread_t CIdleSleepPreventor::s_pthread{};
pthread_attr_t CIdleSleepPreventor::s_threadAttributes{};

namespace {

constexpr std::chrono::microseconds kReportPeriod = std::chrono::seconds(15);

CMutexRef sleepPreventorMutex;
pthread_once_t sleepPreventorMutex_once = PTHREAD_ONCE_INIT;

void SleepPreventorMutexInit() {
    // Nothing may leave a once-routine; a mutex that cannot be made leaves
    // the reference null, which every lock reports.
    try {
        sleepPreventorMutex = new CMutex();
    } catch (const CException &e) {
        internal::reportSwallowedException("SleepPreventorMutexInit", e);
    }
}

// The reporter's period and the wait between its reports. Never destroyed:
// the reporter may still wake up while the library is unloaded.
class ReportPeriod {
  public:
    static ReportPeriod &shared() {
        static ReportPeriod *period = new ReportPeriod;
        return *period;
    }

    void set(std::chrono::microseconds period) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_period = period;
        // The counter lets a sleeper tell a change from a spurious wake-up; setting the same
        // period again counts as a change too.
        ++m_changes;
        m_changed.notify_all();
    }

    void sleep() {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_sleeps;
        const unsigned changes = m_changes;
        // Gives up m_lock while it waits, so set can get in. A change only ends this wait; the new
        // period is used from the next one.
        m_changed.wait_for(lock, m_period, [&] { return m_changes != changes; });
    }

    unsigned long sleeps() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sleeps;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::chrono::microseconds m_period = kReportPeriod;
    unsigned m_changes = 0;
    unsigned long m_sleeps = 0;
};

[[noreturn]] void throwThreadError(int error, const char *text) {
    internal::throwSystemError<CException>(kinds::kThread, error, "%s", text);
}

} // namespace

CIdleSleepPreventor::CIdleSleepPreventor() {
    if (const int error = pthread_once(&sleepPreventorMutex_once, SleepPreventorMutexInit); error != 0) {
        throwThreadError(error, "pthread_once failed");
    }
    CAutoMutex guard(sleepPreventorMutex, CAutoMutex::kLockNow);
    ++s_nestedLevel;
    // The flag can still be 1 when the count has just gone from 0 back to 1: the sleeping thread
    // has not checked yet, will find 1 and goes on.
    if (s_threadExists != 0) {
        return;
    }
    s_threadExists = 1;
    pthread_attr_init(&s_threadAttributes);
    pthread_attr_setdetachstate(&s_threadAttributes, PTHREAD_CREATE_DETACHED);
    // The thread's own reference: the mutex outlives the library's, which
    // goes when the library is unloaded.
    auto *threadMutex = new CMutexRef(sleepPreventorMutex);
    if (const int error = pthread_create(&s_pthread, &s_threadAttributes, threadProc, threadMutex); error != 0) {
        // No thread has taken over the reference, so it is deleted here. The rest is undone under
        // the same lock, so the next constructor can try again.
        delete threadMutex;
        pthread_attr_destroy(&s_threadAttributes);
        --s_nestedLevel;
        s_threadExists = 0;
        throwThreadError(error, "failed to create pthread");
    }
}

CIdleSleepPreventor::~CIdleSleepPreventor() {
    try {
        CAutoMutex guard(sleepPreventorMutex, CAutoMutex::kLockNow);
        --s_nestedLevel;
    } catch (const CException &e) {
        internal::reportSwallowedException("~CIdleSleepPreventor", e);
    }
}

void *CIdleSleepPreventor::threadProc(void *argument) {
    // Declared outside the guard's block, so on return the lock is released before this reference
    // to the mutex goes.
    const std::unique_ptr<CMutexRef> mutex(static_cast<CMutexRef *>(argument));
    for (;;) {
        UpdateSystemActivity(OverallAct);
        {
            CAutoMutex guard(*mutex, CAutoMutex::kLockNow);
            if (s_nestedLevel < 1) {
                pthread_attr_destroy(&s_threadAttributes);
                s_threadExists = 0;
                return nullptr;
            }
        }
        // Called with the preventer mutex released, so objects can be made and destroyed during
        // the wait.
        ReportPeriod::shared().sleep();
    }
}

namespace internal {

void setIdleSleepReportPeriod(std::chrono::microseconds period) { ReportPeriod::shared().set(period); }

SIdleSleepState idleSleepState() {
    // The state may be asked for before the first preventer has set up the mutex.
    pthread_once(&sleepPreventorMutex_once, SleepPreventorMutexInit);
    CAutoMutex guard(sleepPreventorMutex, CAutoMutex::kLockNow);
    return {CIdleSleepPreventor::s_nestedLevel, CIdleSleepPreventor::s_threadExists, CIdleSleepPreventor::s_pthread,
            ReportPeriod::shared().sleeps()};
}

} // namespace internal

} // namespace tessik
