/*
 * Follows a worker thread through its life: starting, stepping, pausing, being asked to stop,
 * keeping an exception for its owner, and being destroyed. Most timing is steered by latches, so a
 * test can look at the worker while it is starting or inside a step. One helper type creates its
 * threads in a vector owned by the test and holds them back before the loop, which makes the
 * starting phase and the destructor's wait observable. Stopping takes two parts: exit only asks,
 * and sleepUntilThreadExits waits, asking first when its flag is true.
 */
#include "tessik/concurrency/CThread.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/concurrency/CNSThread.h"
#include "tessik/concurrency/CPThread.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/concurrency/Workers.h"
#include "tests/support/ConcurrencyTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

using concurrency_test::CLatch;
using concurrency_test::CStepWorker;
using concurrency_test::waitUntil;
using tessik::CException;
using tessik::CParamException;
using tessik::CThread;
using tessik::CThreadRef;
using tessik::testing::expectException;

namespace {

// A worker whose thread the test controls: createThread starts a thread that
// waits for `enter` before it runs the loop. The threads belong to the test.
class CControlledThread : public CThread {
  public:
    CControlledThread(std::vector<std::thread> &bodies, std::function<void(CControlledThread &)> enter)
        : m_bodies(bodies), m_enter(std::move(enter)) {}

    // The function is copied into the thread, so it stays usable even when the member is already
    // destroyed. The object itself is reached through a raw `this` and has to last until runThread
    // is done with it.
    void createThread() override {
        // Throws before a thread is added, so a failed start leaves nothing to join.
        if (m_failToStart) {
            CParamException(CException::kParamError, "cannot start").Throw();
        }
        m_bodies.emplace_back([this, enter = m_enter] {
            enter(*this);
            runThread();
        });
    }
    void runOnce() override { m_steps.fetch_add(1); }

    std::atomic<int> m_steps{0};
    bool m_failToStart = false;

  private:
    std::vector<std::thread> &m_bodies;
    std::function<void(CControlledThread &)> m_enter;
};

// A std::thread that is destroyed while joinable terminates the program, so this has to run before
// the vector goes out of scope.
void joinAll(std::vector<std::thread> &threads) {
    for (auto &thread : threads) {
        thread.join();
    }
}

// Returns the message of the exception the worker has kept. Each call that throws also lengthens
// the kept message, so the result depends on how often it was asked for.
std::string keptMessage(CThread &worker) {
    try {
        EXPECT_TRUE(worker.safeToThrowThreadException());
    } catch (const CException &e) {
        return e.getMessage();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(ThreadConcurrency, RunsUntilAskedToStopAndRefusesASecondRun) {
    CLatch latch;
    CThreadRef worker(new CStepWorker([&](CStepWorker &) { latch.wait(); }));
    EXPECT_FALSE(worker->isThreadRunning());
    worker->run(0.0);
    EXPECT_TRUE(worker->isThreadRunning());
    expectException([&] { worker->run(0.0); }, tessik::kinds::kParam, "thread is running = 1");
    EXPECT_FALSE(worker->isThreadExiting());
    // This only sets the request. The step is still waiting on the latch, so the thread cannot end
    // before the release.
    worker->exit();
    EXPECT_TRUE(worker->isThreadExiting());
    latch.release();
    worker->sleepUntilThreadExits(false, 1000);
    EXPECT_FALSE(worker->isThreadRunning());
    EXPECT_FALSE(worker->safeToThrowThreadException());
}

TEST(ThreadConcurrency, ExitBeforeTheLoopStartsRunsNoStep) {
    std::vector<std::thread> bodies;
    CLatch enter;
    // Holds the new thread ahead of its loop, so the exit request is certain to arrive before the
    // first step.
    CControlledThread *raw = new CControlledThread(bodies, [&](CControlledThread &) { enter.wait(); });
    CThreadRef worker(raw);
    worker->run(0.0);
    EXPECT_TRUE(worker->isThreadRunning()); // starting
    worker->exit();
    enter.release();
    worker->sleepUntilThreadExits(false, 10);
    joinAll(bodies);
    EXPECT_EQ(raw->m_steps.load(), 0);
    EXPECT_FALSE(worker->safeToThrowThreadException());
}

TEST(ThreadConcurrency, AWorkerThatCannotStartIsNotLeftStarting) {
    std::vector<std::thread> bodies;
    auto *raw = new CControlledThread(bodies, [](CControlledThread &) {});
    CThreadRef worker(raw);
    raw->m_failToStart = true;
    expectException([&] { worker->run(0.0); }, tessik::kinds::kParam, "cannot start");
    EXPECT_FALSE(worker->isThreadRunning());
    EXPECT_TRUE(bodies.empty());
}

TEST(ThreadConcurrency, AStepThatThrowsEndsTheLoopAndIsKeptForTheOwner) {
    std::atomic<bool> fail{true};
    CLatch latch;
    auto *raw = new CStepWorker([&](CStepWorker &) {
        if (fail.load()) {
            CParamException(CException::kParamError, "step failed; ").Throw();
        }
        latch.wait();
    });
    CThreadRef worker(raw);
    worker->run(0.5); // the failing step ends the loop without the pause
    worker->sleepUntilThreadExits(false, 1000);
    EXPECT_EQ(raw->steps(), 1);
    EXPECT_EQ(keptMessage(*worker), "step failed; thread terminated due to exception");
    // The same exception is thrown again, and the ending is appended once per throw with no
    // separator.
    EXPECT_EQ(keptMessage(*worker),
              "step failed; thread terminated due to exceptionthread terminated due to exception");

    // A new run keeps the old exception until it ends normally.
    fail.store(false);
    worker->run(0.0);
    // Searching backwards from position 0 can match only there, so this checks the beginning of
    // the message. The latch keeps the second run going meanwhile.
    EXPECT_EQ(keptMessage(*worker).rfind("step failed; ", 0), 0u);
    latch.release();
    // This step never calls exit itself, so the wait has to ask for the stop.
    worker->sleepUntilThreadExits(true, 1000);
    EXPECT_FALSE(worker->safeToThrowThreadException());
}

TEST(ThreadConcurrency, AnExceptionOfAnotherTypeEndsTheRunToo) {
    // The foreign exception is turned into a CException that carries its text, then gets the same
    // ending as any other.
    CThreadRef worker(new CStepWorker([](CStepWorker &) { throw std::runtime_error("disk on fire"); }));
    worker->run(0.0);
    worker->sleepUntilThreadExits(false, 1000);
    EXPECT_EQ(keptMessage(*worker), "runOnce threw an exception that is not a CException: disk on fire"
                                    "thread terminated due to exception");
}

TEST(ThreadConcurrency, PausesForTheIntervalAfterEveryStep) {
    std::vector<std::chrono::steady_clock::time_point> times; // written by the worker only
    auto *raw = new CStepWorker([&](CStepWorker &self) {
        times.push_back(std::chrono::steady_clock::now());
        if (times.size() == 3) {
            self.exit();
        }
    });
    CThreadRef worker(raw);
    // Taken before the run, so the total covers three pauses, about 600 ms. With no pause after
    // the last step it would be about 400 ms and miss the 450 ms bound.
    const auto start = std::chrono::steady_clock::now();
    worker->run(0.2);
    worker->sleepUntilThreadExits(false, 1000);
    // The vector has no lock, so it is read only after the worker has stopped.
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(150));
    EXPECT_GE(times[2] - times[1], std::chrono::milliseconds(150));
    // The pause after the last step comes before the exit is seen.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
}

TEST(ThreadConcurrency, TheBaseStepRunsBackToBackUntilStopped) {
    auto *raw = new CStepWorker;
    CThreadRef worker(raw);
    worker->run(0.0);
    EXPECT_TRUE(waitUntil([&] { return raw->steps() >= 1000; }));
    worker->sleepUntilThreadExits(true, 10);
    EXPECT_FALSE(worker->isThreadRunning());
}

TEST(Thread, RefusesBadPollAndPauseIntervals) {
    CThreadRef worker(new CStepWorker);
    // Both ends of the range are excluded. 4000000000 fits a 32-bit unsigned int but would turn
    // negative as a signed one.
    for (unsigned fraction : {0u, 1000000u, 4000000000u}) {
        expectException([&] { worker->sleepUntilThreadExits(true, fraction); }, tessik::kinds::kParam,
                        "fractionOfASecond parameter must be between 0 and 1 million (not inclusive)!");
    }
    for (unsigned fraction : {1u, 999999u}) {
        worker->sleepUntilThreadExits(false, fraction); // stopped: returns at once
    }
    // The refused calls passed true, yet left no stop request behind: the value is checked first.
    EXPECT_FALSE(worker->isThreadExiting());
    // NaN compares false with every number, so a plain test for negative values would let it
    // through. 3e9 is finite and still refused, so there is an upper limit as well.
    for (double seconds : {-0.25, std::nan(""), 3e9, std::numeric_limits<double>::infinity()}) {
        try {
            worker->run(seconds);
            ADD_FAILURE() << seconds;
        } catch (const CException &e) {
            EXPECT_EQ(e.getType(), CException::kParamError);
        }
    }
    EXPECT_FALSE(worker->isThreadRunning());
}

TEST(ThreadConcurrency, TenThousandRunsDroppedRightAfterTheStopAreClean) {
    for (int i = 0; i < 10000; ++i) {
        CThreadRef worker(new tessik::CPThread);
        worker->run(0.0);
        worker->sleepUntilThreadExits(true, 10);
        // Drops the reference the moment the stop is seen, when the thread may only just be
        // finishing. Many repetitions give that narrow moment a chance to occur.
        worker = nullptr;
    }
    for (int i = 0; i < 10000; ++i) {
        CThreadRef worker(new tessik::CNSThread);
        worker->run(0.0);
        worker->sleepUntilThreadExits(true, 10);
        worker = nullptr;
    }
}

TEST(ThreadConcurrency, DestroyingARunningWorkerReportsItAndWaitsForTheEnd) {
    std::vector<std::thread> bodies;
    // The thread enters the loop only once the destructor asked it to stop,
    // so it runs no step on a half-destroyed object.
    CThreadRef worker(new CControlledThread(bodies, [](CControlledThread &self) {
        while (!self.isThreadExiting()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }));
    worker->run(0.0);
    testing::internal::CaptureStderr();
    // Runs the destructor on this thread. It asks for the stop, which lets the held thread go, and
    // the report is written while stderr is captured.
    worker = nullptr;
    const std::string reported = testing::internal::GetCapturedStderr();
    // The name is the mangled form of tessik::CThread, not of the derived type: once the base
    // destructor runs, the object's dynamic type is the base class.
    EXPECT_NE(
        reported.find("CThread destructor [class = N6tessik7CThreadE]: thread is still running, which is illegal"),
        std::string::npos)
        << reported;
    joinAll(bodies);
}
