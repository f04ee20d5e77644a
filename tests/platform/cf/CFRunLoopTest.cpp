/*
 * Checks what a run of the loop returns and when timers and descriptor sources call out, on one
 * thread and across threads. The callbacks get a pointer to a struct on the test's stack and
 * record there what happened, and the test compares that record with the run's result. Tests that
 * run the loop on the test thread share that thread's loop, so a timer or source still valid at
 * the end must be invalidated or removed before its struct goes out of scope. The concurrency
 * tests join the second thread before they release what it used.
 */
#include "platform/cf/CFRunLoop.h"
#include "platform/cf/CFFileDescriptor.h"
#include "platform/cf/CFString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Counts firings; stops the loop after stopAfter of them (0: never).
struct Counter {
    // Atomic, unlike times, which the loop's thread alone appends to and which is read once the
    // run is over.
    std::atomic<int> fired{0};
    int stopAfter = 0;
    std::vector<double> times;
    // Taken when the Counter is built, so times are measured from there and not from the start of
    // the run.
    Clock::time_point start = Clock::now();
};

// Runs on the thread that runs the loop, so CFRunLoopGetCurrent names the loop that fired the
// timer. The count is raised before it is compared, so it is at least 1 and a stopAfter of 0
// cannot match.
void countFiring(CFRunLoopTimerRef, void *info) {
    auto *counter = static_cast<Counter *>(info);
    counter->times.push_back(secondsSince(counter->start));
    if (++counter->fired == counter->stopAfter) {
        CFRunLoopStop(CFRunLoopGetCurrent());
    }
}

// The caller owns the returned reference. The context has no retain or release callback, so the
// timer holds a bare pointer and the Counter must outlive its last firing. The delay counts from
// now, and an interval of 0 makes a one-shot timer.
CFRunLoopTimerRef makeTimer(Counter &counter, double delay, double interval) {
    CFRunLoopTimerContext context{0, &counter, nullptr, nullptr, nullptr};
    return CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + delay, interval, 0, 0, countFiring,
                                &context);
}

TEST(CFRunLoop, EmptyLoopFinishesAtOnceAndCommonModesCannotRun) {
    // Nothing was added to the mode, so the run must return at once instead of waiting out its ten
    // seconds.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunFinished);
    Counter counter;
    CFRunLoopTimerRef timer = makeTimer(counter, 0.0, 1.0);
    // The timer is already due, so a run that accepted the common modes as a mode would fire it
    // and raise the count checked below.
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopCommonModes);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopCommonModes, 10.0, false), kCFRunLoopRunFinished);
    // A repeating timer does not end by itself: left in the loop, it would fire in a later test
    // with a pointer to a Counter that is gone.
    CFRunLoopTimerInvalidate(timer);
    CFRelease(timer);
    EXPECT_EQ(counter.fired, 0);
}

TEST(CFRunLoop, OneShotTimerFiresOnceThenIsInvalid) {
    Counter counter;
    CFRunLoopTimerRef timer = makeTimer(counter, 0.05, 0.0);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
    const auto start = Clock::now();
    // No one stops this run. It ends because the spent timer leaves the mode empty, well before
    // the ten seconds are over.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunFinished);
    // The timer is due 0.05 s after its creation, but the measurement starts a little later and on
    // another clock, hence the 10 ms of slack.
    EXPECT_GE(secondsSince(start), 0.04);
    EXPECT_EQ(counter.fired, 1);
    EXPECT_FALSE(CFRunLoopTimerIsValid(timer));
    EXPECT_EQ(CFGetRetainCount(timer), 1); // the loop let go of it
    CFRelease(timer);
}

TEST(CFRunLoop, RepeatingTimerFiresEveryIntervalUntilStopped) {
    Counter counter;
    counter.stopAfter = 4;
    CFRunLoopTimerRef timer = makeTimer(counter, 0.0, 0.05);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
    // In both modes, it still fires once per interval.
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopCommonModes);
    CFRunLoopRun();
    ASSERT_EQ(counter.fired, 4);
    EXPECT_LT(counter.times[0], 0.04);
    // Firings are due at 0, 0.05, 0.10 and 0.15 s, so the fourth comes no earlier than 0.14 s with
    // some slack. A timer served once per adding would reach its fourth firing at about 0.05 s.
    EXPECT_GE(counter.times[3], 0.14);
    // Stopping the loop ends the run and not the timer, so the test has to invalidate it.
    EXPECT_TRUE(CFRunLoopTimerIsValid(timer));
    CFRunLoopTimerInvalidate(timer);
    CFRelease(timer);
}

TEST(CFRunLoop, RunInModeTimesOutBeforeALaterTimer) {
    Counter counter;
    CFRunLoopTimerRef timer = makeTimer(counter, 30.0, 0.0);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
    const auto start = Clock::now();
    // The waiting timer keeps the mode from being empty, so the result is a timeout and not
    // kCFRunLoopRunFinished.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false), kCFRunLoopRunTimedOut);
    EXPECT_GE(secondsSince(start), 0.09);
    EXPECT_LT(secondsSince(start), 5.0);
    // With no time allowed the run still tells a mode that has something to wait for from an empty
    // one.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(counter.fired, 0);
    // Removing takes the timer out of the mode without invalidating it. The next run therefore
    // finds the mode empty, while the timer could still be added again.
    CFRunLoopRemoveTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
    EXPECT_TRUE(CFRunLoopTimerIsValid(timer));
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunFinished);
    CFRelease(timer);
}

TEST(CFRunLoop, ModesServeOnlyWhatWasAddedToThem) {
    // Modes of an application's own are compared as texts.
    CFStringRef other = CFStringCreateWithCString(nullptr, "Other", kCFStringEncodingUTF8);
    // A second object with the same text: the timer is added under one and the mode is run under
    // the other, so comparing pointers would miss it.
    CFStringRef sameText = CFStringCreateWithCString(nullptr, "Other", kCFStringEncodingUTF8);
    Counter inOther;
    Counter inCommon;
    CFRunLoopTimerRef otherTimer = makeTimer(inOther, 0.0, 0.0);
    CFRunLoopTimerRef commonTimer = makeTimer(inCommon, 0.0, 0.0);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), otherTimer, other);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), commonTimer, kCFRunLoopCommonModes);

    // The default mode is one of the common modes, so this run fires commonTimer and then finds
    // nothing left. otherTimer is due as well but must stay untouched.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(inCommon.fired, 1);
    EXPECT_EQ(inOther.fired, 0);
    EXPECT_EQ(CFRunLoopRunInMode(sameText, 1.0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(inOther.fired, 1);

    CFRelease(otherTimer);
    CFRelease(commonTimer);
    CFRelease(other);
    CFRelease(sameText);
}

TEST(CFRunLoop, StopBeforeRunStopsTheNextRun) {
    Counter counter;
    CFRunLoopTimerRef timer = makeTimer(counter, 30.0, 0.0);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
    // No run is in progress here, so the request has to be remembered. If it were lost, the next
    // run would time out after ten seconds instead of returning stopped.
    CFRunLoopStop(CFRunLoopGetCurrent());
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunStopped);
    CFRunLoopTimerInvalidate(timer);
    CFRelease(timer);
}

TEST(CFRunLoop, TimerContextIsRetainedAndReleased) {
    // The callbacks are plain function pointers, so their lambdas cannot capture anything and the
    // counts have to be static.
    static int retains = 0;
    static int releases = 0;
    CFRunLoopTimerContext context{0, &retains,
                                  [](const void *info) {
                                      ++retains;
                                      return info;
                                  },
                                  [](const void *) { ++releases; }, nullptr};
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
        nullptr, 0.0, 0.0, 0, 0, [](CFRunLoopTimerRef, void *) {}, &context);
    EXPECT_EQ(retains, 1);
    EXPECT_EQ(releases, 0);
    // The timer was never added to a loop, so this is its last reference and the context must be
    // released with it.
    CFRelease(timer);
    EXPECT_EQ(releases, 1);
}

// Owns both ends of a pipe. A descriptor of -1 is skipped by the destructor, which is how a test
// gives up an end that something else has closed.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

struct Readable {
    int calls = 0;
    CFOptionFlags types = 0;
    bool reenable = false;
};

// Reads one byte per call, so with two bytes written the pipe stays readable after the first call.
// An enabling lasts for one call, and reenable asks for the next from inside the callback.
void onReadable(CFFileDescriptorRef descriptor, CFOptionFlags types, void *info) {
    auto *readable = static_cast<Readable *>(info);
    ++readable->calls;
    readable->types = types;
    char byte = 0;
    EXPECT_EQ(read(CFFileDescriptorGetNativeDescriptor(descriptor), &byte, 1), 1);
    if (readable->reenable) {
        CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
    }
}

TEST(CFRunLoop, DescriptorSourceCallsOncePerEnabling) {
    Pipe pipe;
    Readable readable;
    CFFileDescriptorContext context{0, &readable, nullptr, nullptr, nullptr};
    CFFileDescriptorRef descriptor = CFFileDescriptorCreate(nullptr, pipe.fds[0], false, onReadable, &context);
    CFRunLoopSourceRef source = CFFileDescriptorCreateRunLoopSource(nullptr, descriptor, 0);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);

    // Not enabled: nothing is reported, though a source keeps the loop busy.
    ASSERT_EQ(write(pipe.fds[1], "ab", 2), 2);
    // With the last argument true a handled source would end the run at once, so a timeout shows
    // that the readable pipe was not reported.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true), kCFRunLoopRunTimedOut);
    EXPECT_EQ(readable.calls, 0);

    CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 5.0, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(readable.calls, 1);
    EXPECT_EQ(readable.types, kCFFileDescriptorReadCallBack);
    // One byte is still there, but the callback was not enabled again.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true), kCFRunLoopRunTimedOut);
    EXPECT_EQ(readable.calls, 1);

    readable.reenable = true;
    // This enabling leads to the second call, which reads the last byte. The callback then enables
    // itself again, but the empty pipe gives it nothing to report.
    CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 5.0, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(readable.calls, 2);

    // Invalidating the source must reach the descriptor behind it and also empty the mode, as the
    // next run shows.
    CFRunLoopSourceInvalidate(source);
    EXPECT_FALSE(CFFileDescriptorIsValid(descriptor));
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, true), kCFRunLoopRunFinished);
    // F_GETFD gives the flag set by pipe2 while the descriptor is open, and would give -1 if it
    // had been closed.
    EXPECT_EQ(fcntl(pipe.fds[0], F_GETFD), FD_CLOEXEC); // not closed: closeOnInvalidate was false
    CFRelease(source);
    CFRelease(descriptor);
}

TEST(CFRunLoop, InvalidatingClosesADescriptorThatAskedForIt) {
    Pipe pipe;
    Readable readable;
    CFFileDescriptorContext context{0, &readable, nullptr, nullptr, nullptr};
    CFFileDescriptorRef descriptor = CFFileDescriptorCreate(nullptr, pipe.fds[0], true, onReadable, &context);
    CFRunLoopSourceRef source = CFFileDescriptorCreateRunLoopSource(nullptr, descriptor, 0);
    // Asking again gives the same source with one more reference, which is why it is released
    // right below.
    EXPECT_EQ(CFFileDescriptorCreateRunLoopSource(nullptr, descriptor, 0), source);
    CFRelease(source);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    CFFileDescriptorInvalidate(descriptor);
    EXPECT_FALSE(CFRunLoopSourceIsValid(source));
    EXPECT_EQ(fcntl(pipe.fds[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    // The number is free again and may be given to another file, so Pipe must not close it a
    // second time.
    pipe.fds[0] = -1;
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, true), kCFRunLoopRunFinished);
    CFRelease(source);
    CFRelease(descriptor);
}

TEST(CFRunLoopConcurrency, StopAndTimersFromAnotherThreadWakeTheLoop) {
    Counter keepBusy;
    // Keeps the default mode from being empty. Without it the run would return finished before the
    // other thread had added its timer.
    CFRunLoopTimerRef idle = makeTimer(keepBusy, 3600.0, 0.0);
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    CFRunLoopAddTimer(loop, idle, kCFRunLoopDefaultMode);

    Counter counter;
    counter.stopAfter = 1;
    CFRunLoopTimerRef timer = makeTimer(counter, 0.0, 0.0);
    std::thread adder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The common modes include the default mode that is being run, so the adding has to wake a
        // loop that is already asleep.
        CFRunLoopAddTimer(loop, timer, kCFRunLoopCommonModes);
    });
    const auto start = Clock::now();
    // The loop waits for the idle timer an hour away, yet the added timer fires at once.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30.0, false), kCFRunLoopRunStopped);
    adder.join();
    EXPECT_EQ(counter.fired, 1);
    EXPECT_LT(secondsSince(start), 10.0);

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Uses the captured loop, because CFRunLoopGetCurrent here would give the loop of the
        // stopper thread.
        CFRunLoopStop(loop);
    });
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30.0, false), kCFRunLoopRunStopped);
    stopper.join();

    // Only the idle timer needs this: the other was a one-shot and became invalid when it fired.
    CFRunLoopTimerInvalidate(idle);
    CFRelease(idle);
    CFRelease(timer);
}

// A callout that takes a while, and records whether it ran after it was told
// its timer is gone.
struct SlowCallout {
    // True while the callout sleeps. The test waits for it to become true and expects it to be
    // false once invalidating has returned.
    std::atomic<bool> inCallout{false};
    std::atomic<bool> invalidated{false};
    std::atomic<int> calledAfterInvalidate{0};
    std::atomic<int> fired{0};
};

// Looks at invalidated on entry, before the sleep, so a callout that began before the invalidation
// is not counted against it.
void slowFiring(CFRunLoopTimerRef, void *info) {
    auto *slow = static_cast<SlowCallout *>(info);
    if (slow->invalidated) {
        ++slow->calledAfterInvalidate;
    }
    slow->inCallout = true;
    ++slow->fired;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    slow->inCallout = false;
}

TEST(CFRunLoopConcurrency, InvalidateFromAnotherThreadWaitsForARunningCallout) {
    SlowCallout slow;
    std::atomic<CFRunLoopRef> loop{nullptr};
    std::atomic<bool> done{false};
    CFRunLoopTimerContext context{0, &slow, nullptr, nullptr, nullptr};
    // The interval of 10 ms is shorter than the 100 ms callout, so the timer is due again whenever
    // a callout ends. A missing check for invalidation would soon show.
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(nullptr, 0.0, 0.01, 0, 0, slowFiring, &context);
    std::thread runner([&] {
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopCommonModes);
        // Another thread may use the loop only while it holds a reference to it.
        CFRetain(CFRunLoopGetCurrent());
        // Published after the retain, so a thread that sees the pointer also has a reference that
        // keeps the loop alive.
        loop = CFRunLoopGetCurrent();
        // Short runs let the thread notice done. Once the timer is invalid the mode is empty and
        // each run returns at once.
        while (!done) {
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
        }
    });
    // Waits until a callout has begun. It sleeps for 100 ms, so the invalidation below falls into
    // the middle of it.
    while (!slow.inCallout) {
        std::this_thread::yield();
    }
    CFRunLoopTimerInvalidate(timer);
    EXPECT_FALSE(slow.inCallout);
    // Set after the invalidation has returned, since a callout may still finish while that call
    // waits.
    slow.invalidated = true;
    // Ten intervals of 10 ms, time enough for a stray firing to be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = true;
    CFRunLoopWakeUp(loop);
    runner.join();
    // Gives back the reference the runner took, which kept the loop alive for the wake-up even if
    // the thread had already ended.
    CFRelease(loop);
    EXPECT_EQ(slow.calledAfterInvalidate, 0);
    EXPECT_GE(slow.fired, 1);
    CFRelease(timer);
}

TEST(CFRunLoopConcurrency, EachThreadHasItsOwnLoopAndAnEndedThreadLetsGo) {
    Counter counter;
    CFRunLoopTimerRef timer = makeTimer(counter, 3600.0, 0.0);
    CFRunLoopRef other = nullptr;
    std::thread owner([&] {
        other = CFRunLoopGetCurrent();
        CFRunLoopAddTimer(other, timer, kCFRunLoopDefaultMode);
        // One reference belongs to the test and one to the loop the timer was added to.
        EXPECT_EQ(CFGetRetainCount(timer), 2);
    });
    owner.join();
    // Compares addresses and does not use the other loop, whose thread has ended.
    EXPECT_NE(other, CFRunLoopGetCurrent());
    // The loop went with its thread and gave up the timer, which stays valid.
    EXPECT_EQ(CFGetRetainCount(timer), 1);
    EXPECT_TRUE(CFRunLoopTimerIsValid(timer));
    CFRunLoopTimerInvalidate(timer);
    CFRelease(timer);
}

TEST(CFRunLoopConcurrency, DescriptorReadyFromAnotherThread) {
    Pipe pipe;
    Readable readable;
    // Three bytes need three calls, and each enabling is good for one, so the callback has to
    // renew it.
    readable.reenable = true;
    CFFileDescriptorContext context{0, &readable, nullptr, nullptr, nullptr};
    CFFileDescriptorRef descriptor = CFFileDescriptorCreate(nullptr, pipe.fds[0], false, onReadable, &context);
    CFRunLoopSourceRef source = CFFileDescriptorCreateRunLoopSource(nullptr, descriptor, 0);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
    CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
    std::thread writer([&] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(write(pipe.fds[1], "x", 1), 1);
        }
    });
    const auto start = Clock::now();
    // A run returns after handling a source, so the loop goes round once for each byte, also when
    // several have piled up. The time limit ends the test if a wake-up is lost.
    while (readable.calls < 3 && secondsSince(start) < 10.0) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, true);
    }
    writer.join();
    EXPECT_EQ(readable.calls, 3);
    // Takes the source out of this thread's loop before readable goes away. The pipe's end stays
    // open for Pipe to close, as closeOnInvalidate was false.
    CFFileDescriptorInvalidate(descriptor);
    CFRelease(source);
    CFRelease(descriptor);
}

} // namespace
