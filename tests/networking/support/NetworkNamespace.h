// Runs a test body in a network namespace of its own, so that multicast,
// listeners on the first interface address and interface lists never touch
// the machine's real network.
//
// The body runs in a forked child that leaves the test's namespace
// (unshare(CLONE_NEWNET), and CLONE_NEWUTS when a host name is asked for),
// brings lo up with multicast and a route for 224.0.0.0/4, and optionally
// adds the test interface tsk0: a dummy interface (a veth where the kernel
// has no dummy type) with 192.0.2.1/24, 2001:db8::1/64 and fe80::1/64, and
// fe80::1/64 on lo too. Failures inside the body are gtest failures of the
// child, printed as they happen; the parent sees the child's result. When the
// namespace cannot be made (not root, no iproute2, no IPv6), the test is
// skipped with the reason.
#pragma once

#include "tessik/base/CException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace network_test {

struct NamespaceOptions {
    bool loopbackUp = true;
    bool testInterface = false;
    // When set, the child also gets a UTS namespace with this host name.
    const char *hostName = nullptr;
};

struct NamespaceOutcome {
    bool unavailable = false;
    std::string reason;
    int childStatus = 0;
};

namespace detail {

constexpr int kUnavailable = 77;

inline const char *ipCommand() {
    for (const char *path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return nullptr;
}

// Runs ip with the arguments, its output discarded; true when it succeeded.
inline bool runIp(const std::vector<std::string> &arguments) {
    const char *ip = ipCommand();
    if (ip == nullptr) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char *> argv{const_cast<char *>(ip)};
        for (const std::string &argument : arguments) {
            argv.push_back(const_cast<char *>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(ip, argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string describe(const std::vector<std::string> &arguments) {
    std::string text = "ip";
    for (const std::string &argument : arguments) {
        text += " " + argument;
    }
    return text;
}

// The configuration commands; an empty string when all succeeded, else the
// reason.
inline std::string configure(const NamespaceOptions &options) {
    std::vector<std::vector<std::string>> commands;
    if (options.loopbackUp) {
        commands = {{"link", "set", "lo", "up"},
                    {"link", "set", "lo", "multicast", "on"},
                    {"route", "add", "224.0.0.0/4", "dev", "lo"}};
    }
    if (options.testInterface) {
        if (!runIp({"link", "add", "tsk0", "type", "dummy"}) &&
            !runIp({"link", "add", "tsk0", "type", "veth", "peer", "name", "tsk1"})) {
            return "cannot add a dummy or veth interface";
        }
        const std::vector<std::vector<std::string>> more = {
            {"link", "set", "tsk0", "addrgenmode", "none"},
            {"link", "set", "tsk0", "up"},
            {"addr", "add", "192.0.2.1/24", "dev", "tsk0"},
            {"-6", "addr", "add", "2001:db8::1/64", "dev", "tsk0", "nodad"},
            {"-6", "addr", "add", "fe80::1/64", "dev", "tsk0", "nodad"},
            {"-6", "addr", "add", "fe80::1/64", "dev", "lo", "nodad"},
        };
        commands.insert(commands.end(), more.begin(), more.end());
    }
    for (const auto &command : commands) {
        if (!runIp(command)) {
            return "\"" + describe(command) + "\" failed";
        }
    }
    return "";
}

[[noreturn]] inline void childUnavailable(int reasonPipe, const std::string &reason) {
    (void)!write(reasonPipe, reason.data(), reason.size());
    _exit(kUnavailable);
}

[[noreturn]] inline void runChild(int reasonPipe, const NamespaceOptions &options, const std::function<void()> &body) {
    const int flags = CLONE_NEWNET | (options.hostName != nullptr ? CLONE_NEWUTS : 0);
    if (unshare(flags) != 0) {
        childUnavailable(reasonPipe, std::string("unshare: ") + std::strerror(errno));
    }
    if (options.hostName != nullptr && sethostname(options.hostName, std::strlen(options.hostName)) != 0) {
        childUnavailable(reasonPipe, std::string("sethostname: ") + std::strerror(errno));
    }
    if (const std::string failure = configure(options); !failure.empty()) {
        childUnavailable(reasonPipe, failure);
    }
    try {
        body();
    } catch (const tessik::CException &e) {
        ADD_FAILURE() << "CException 0x" << std::hex << e.getKind().word() << ": " << e.getMessage();
    } catch (...) {
        ADD_FAILURE() << "an exception of another type";
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
}

} // namespace detail

inline NamespaceOutcome runInNetworkNamespace(const NamespaceOptions &options, const std::function<void()> &body) {
    NamespaceOutcome outcome;
    int reasonPipe[2];
    if (pipe2(reasonPipe, O_CLOEXEC) != 0) {
        return {true, "pipe failed", 0};
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(reasonPipe[0]);
        detail::runChild(reasonPipe[1], options, body);
    }
    close(reasonPipe[1]);
    char text[256];
    ssize_t count;
    while ((count = read(reasonPipe[0], text, sizeof text)) > 0) {
        outcome.reason.append(text, size_t(count));
    }
    close(reasonPipe[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return {true, "fork or wait failed", 0};
    }
    outcome.childStatus = status;
    outcome.unavailable = WIFEXITED(status) && WEXITSTATUS(status) == detail::kUnavailable;
    return outcome;
}

} // namespace network_test

// Runs the body (a callable, the rest of the arguments) in a fresh network
// namespace made with options; skips the test when no namespace can be made,
// fails it when the body failed.
#define TESSIK_IN_NETWORK_NAMESPACE(options, ...)                                                                      \
    do {                                                                                                               \
        const network_test::NamespaceOutcome outcome_ = network_test::runInNetworkNamespace(options, __VA_ARGS__);     \
        if (outcome_.unavailable) {                                                                                    \
            GTEST_SKIP() << "no network namespace for this test: " << outcome_.reason;                                 \
        }                                                                                                              \
        EXPECT_EQ(outcome_.childStatus, 0) << "the namespace body failed (a wait status)";                             \
    } while (false)
