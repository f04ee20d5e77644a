/*
 * Starts detached threads that own references to their target and argument, and keeps a per-thread
 * priority number and a process-wide flag.
 */
#include "platform/objc/NSThread.h"

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

std::atomic<bool> g_multiThreaded{false};

constexpr double kDefaultPriority = 0.5;

double &currentPriority() {
    thread_local double priority = kDefaultPriority;
    return priority;
}

void releaseIfSet(NSObject *object) {
    if (object != nullptr) {
        object->release();
    }
}

} // namespace

bool NSThread::isMultiThreaded() { return g_multiThreaded.load(); }

double NSThread::threadPriority() { return currentPriority(); }

bool NSThread::setThreadPriority(double priority) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(priority >= 0.0 && priority <= 1.0)) {
        return false;
    }
    currentPriority() = priority;
    return true;
}

void NSThread::detachNewThread(std::function<void()> body, NSObject *target, NSObject *argument) {
    if (target == nullptr) {
        throw std::invalid_argument("detachNewThreadSelector: the target is nil");
    }
    // The references are taken before the thread starts, as the caller may drop its own at once.
    target->retain();
    if (argument != nullptr) {
        argument->retain();
    }
    try {
        std::thread([body = std::move(body), target, argument] {
            body();
            releaseIfSet(argument);
            target->release();
        }).detach();
    } catch (const std::system_error &) {
        // The body never ran, so its releases are made here.
        releaseIfSet(argument);
        target->release();
        throw;
    }
    // Reached when a thread was created; a failure leaves the flag alone.
    g_multiThreaded.store(true);
}
