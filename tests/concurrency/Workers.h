// Workers for the concurrency tests: a POSIX worker whose step is a
// function, and a latch that keeps a step waiting.
#pragma once

#include "tessik/concurrency/CPThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace concurrency_test {

// A POSIX worker that counts its steps and runs a step function, if any.
class CStepWorker : public tessik::CPThread {
  public:
    CStepWorker() = default;
    explicit CStepWorker(std::function<void(CStepWorker &)> step) : m_step(std::move(step)) {}

    void runOnce() override {
        m_steps.fetch_add(1);
        if (m_step) {
            m_step(*this);
        }
    }
    int steps() const { return m_steps.load(); }

  private:
    std::function<void(CStepWorker &)> m_step;
    std::atomic<int> m_steps{0};
};

// A step that blocks until released, so a worker stays in its run.
class CLatch {
  public:
    void release() { m_released.store(true); }
    void wait() const {
        while (!m_released.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

  private:
    std::atomic<bool> m_released{false};
};

} // namespace concurrency_test
