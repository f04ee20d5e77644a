#include "platform/toolbox/Power.h"

#include "platform/toolbox/internal/PowerReports.h"

#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLease = std::chrono::seconds(30);
constexpr auto kBusRetry = std::chrono::minutes(1);
constexpr uint64_t kCallTimeoutMicroseconds = 2000000;

// A descriptor that holds idle sleep off while it is open, or -1 when
// there is no system bus or no logind to ask.
int takeIdleInhibitor() {
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        return -1;
    }
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    sd_bus_error error{nullptr, nullptr, 0};
    sd_bus_message *reply = nullptr;
    int inhibitor = -1;
    if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "Inhibit", &error, &reply, "ssss", "idle", "Tessik", "long work in progress",
                           "block") >= 0) {
        int received = -1;
        // The reply owns the descriptor it carries.
        if (sd_bus_message_read(reply, "h", &received) >= 0) {
            inhibitor = fcntl(received, F_DUPFD_CLOEXEC, 3);
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return inhibitor;
}

// The process's power-management state. Made on the first report and never
// destroyed, so that a lease thread or a late report never finds it gone.
class PowerManagement {
  public:
    static PowerManagement &shared() {
        static PowerManagement *state = new PowerManagement;
        return *state;
    }

    void report() {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_reports;
        const Clock::time_point now = Clock::now();
        m_leaseEnd = now + kLease;
        if (m_inhibitor >= 0 || m_asking || (m_busFailed && now - m_lastFailure < kBusRetry)) {
            return;
        }
        // The bus call may take seconds: other reports only count meanwhile.
        m_asking = true;
        lock.unlock();
        const int inhibitor = takeIdleInhibitor();
        lock.lock();
        m_asking = false;
        m_busFailed = inhibitor < 0;
        if (m_busFailed) {
            m_lastFailure = Clock::now();
            return;
        }
        m_inhibitor = inhibitor;
        if (!m_watching) {
            startLeaseThreadLocked();
        }
    }

    UInt64 reports() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports;
    }

    void forgetBusFailure() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_busFailed = false;
    }

  private:
    void startLeaseThreadLocked() {
        pthread_t thread;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        m_watching = pthread_create(&thread, &attributes, &PowerManagement::watchLease, this) == 0;
        pthread_attr_destroy(&attributes);
        // No thread to end the lease: hold nothing rather than forever.
        if (!m_watching) {
            closeInhibitorLocked();
        }
    }

    static void *watchLease(void *state) {
        static_cast<PowerManagement *>(state)->closeWhenLeaseEnds();
        return nullptr;
    }

    // Sleeps until the latest lease has run out, then lets idle sleep be.
    void closeWhenLeaseEnds() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (Clock::time_point end = m_leaseEnd; Clock::now() < end; end = m_leaseEnd) {
            lock.unlock();
            std::this_thread::sleep_until(end);
            lock.lock();
        }
        closeInhibitorLocked();
        m_watching = false;
    }

    void closeInhibitorLocked() {
        close(m_inhibitor);
        m_inhibitor = -1;
    }

    std::mutex m_lock;
    UInt64 m_reports = 0;
    Clock::time_point m_leaseEnd;
    int m_inhibitor = -1;
    bool m_watching = false;
    bool m_asking = false;
    bool m_busFailed = false;
    Clock::time_point m_lastFailure;
};

} // namespace

OSErr UpdateSystemActivity(UInt8 activity) {
    if (activity != OverallAct) {
        return paramErr;
    }
    PowerManagement::shared().report();
    return noErr;
}

namespace platform::toolbox {

UInt64 systemActivityReportCount() { return PowerManagement::shared().reports(); }

void retryBusAtNextReport() { PowerManagement::shared().forgetBusFailure(); }

} // namespace platform::toolbox
