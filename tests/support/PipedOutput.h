// Captures what the process writes to its standard output (descriptor 1,
// C stdio flushed at both ends) through a pipe, so a test can wait for a
// line while the writer goes on, and hands the text back.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace tessik::testing {

class CPipedOutput {
  public:
    CPipedOutput() {
        std::fflush(nullptr);
        if (pipe2(m_ends, O_CLOEXEC) == 0) {
            m_saved = dup(STDOUT_FILENO);
            dup2(m_ends[1], STDOUT_FILENO);
        }
    }
    CPipedOutput(const CPipedOutput &) = delete;
    CPipedOutput &operator=(const CPipedOutput &) = delete;
    ~CPipedOutput() { stop(); }

    // Reads until text has been written; false when seconds passed first.
    bool waitFor(const std::string &text, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (m_text.find(text) == std::string::npos) {
            const auto left = deadline - std::chrono::steady_clock::now();
            const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
            if (!readSome(int(std::max<long long>(milliseconds, 0)))) {
                return false;
            }
        }
        return true;
    }

    // Stops capturing (once) and returns everything written.
    const std::string &text() {
        stop();
        return m_text;
    }

  private:
    bool readSome(int milliseconds) {
        pollfd readable{m_ends[0], POLLIN, 0};
        if (poll(&readable, 1, milliseconds) != 1) {
            return false;
        }
        char buffer[4096];
        const ssize_t count = read(m_ends[0], buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        m_text.append(buffer, size_t(count));
        return true;
    }

    void stop() {
        if (m_saved < 0) {
            return;
        }
        std::fflush(nullptr);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
        close(m_ends[1]);
        while (readSome(0)) {
        }
        close(m_ends[0]);
    }

    int m_ends[2] = {-1, -1};
    int m_saved = -1;
    std::string m_text;
};

} // namespace tessik::testing
