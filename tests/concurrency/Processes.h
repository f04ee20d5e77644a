// Child processes and names for the tests that share semaphores and memory
// between processes: a forked child runs a body and exits with its result;
// names carry the test process's id and a counter, so runs never meet.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace concurrency_test {

// Starts a child that runs body and exits with its result (99 when it throws).
inline pid_t startChild(const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    return pid;
}

// The child's exit code; -1 when it did not exit normally.
inline int waitForChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int runInChild(const std::function<int()> &body) { return waitForChild(startChild(body)); }

// A name unique to this test process and call, without "/".
inline std::string uniqueName(const char *what) {
    static std::atomic<int> counter{0};
    return "tessik-test-" + std::to_string(getpid()) + "-" + what + "-" + std::to_string(counter.fetch_add(1));
}

// A one-way signal from one process to another.
class CPipeSignal {
  public:
    CPipeSignal() { EXPECT_EQ(pipe(m_ends), 0); }
    CPipeSignal(const CPipeSignal &) = delete;
    CPipeSignal &operator=(const CPipeSignal &) = delete;
    ~CPipeSignal() {
        close(m_ends[0]);
        close(m_ends[1]);
    }
    void send() const {
        const char byte = 1;
        (void)!write(m_ends[1], &byte, 1);
    }
    bool receive() const {
        char byte = 0;
        return read(m_ends[0], &byte, 1) == 1;
    }

  private:
    int m_ends[2] = {-1, -1};
};

} // namespace concurrency_test
