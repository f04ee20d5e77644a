// Helpers shared by the ipc and process tests: a fresh temporary folder,
// exception checks, polling with a generous limit, and bodies run in child
// processes at the same time.
#pragma once

#include "tessik/base/CException.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace peers {

// Long enough for a loaded machine; a test that waits this long has failed.
constexpr auto kPatience = std::chrono::seconds(30);

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls predicate every ten milliseconds; false when kPatience passed first.
template <class Predicate> bool waitUntil(Predicate &&predicate) {
    const auto deadline = Clock::now() + kPatience;
    while (!predicate()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs each body in a forked child of its own, all at the same time; a
// child exits with what its body returns (an escaping exception: 99). Waits
// for them all until kPatience has passed, then kills those left. Gives
// each child's exit code, -1 for one killed or ended by a signal.
inline std::vector<int> exitCodesOfChildren(const std::vector<std::function<int()>> &bodies) {
    std::vector<pid_t> children;
    for (const auto &body : bodies) {
        const pid_t child = fork();
        if (child == 0) {
            int code = 99;
            try {
                code = body();
            } catch (...) {
            }
            _exit(code);
        }
        children.push_back(child);
    }
    std::vector<int> codes(children.size(), -1);
    const auto deadline = Clock::now() + kPatience;
    for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        while (waitpid(children[i], &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(children[i], SIGKILL);
                waitpid(children[i], &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return codes;
}

} // namespace peers
