// Real child processes for tests that watch other processes end: a forked
// child runs a body (by default it sleeps until it is killed) and exits; the
// destructor kills and reaps it if the test has not.
#pragma once

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace tessik::testing {

class CChildProcess {
  public:
    explicit CChildProcess(const std::function<void()> &body = [] { pause(); }) : m_pid(fork()) {
        if (m_pid == 0) {
            body();
            _exit(0);
        }
    }
    CChildProcess(const CChildProcess &) = delete;
    CChildProcess &operator=(const CChildProcess &) = delete;
    ~CChildProcess() {
        kill();
        reap();
    }

    pid_t pid() const { return m_pid; }
    void kill() const {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
        }
    }
    // Waits for the child's end; its wait status (once), else -1.
    int reap() {
        int status = -1;
        if (m_pid > 0 && !m_reaped && waitpid(m_pid, &status, 0) == m_pid) {
            m_reaped = true;
            return status;
        }
        return -1;
    }

  private:
    pid_t m_pid;
    bool m_reaped = false;
};

// A pid that no process has: that of a child already reaped.
inline pid_t unusedPid() {
    CChildProcess child([] {});
    child.reap();
    return child.pid();
}

} // namespace tessik::testing
