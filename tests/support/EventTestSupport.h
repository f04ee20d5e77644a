// Helpers of the events tests: a runtime folder of the test's own, helper
// processes (eventpeers/EventPeerProtocol.h) with their output, and a
// thread that installs string handlers and dispatches their events.
#pragma once

#include "platform/cf/CFRunLoop.h"
#include "platform/toolbox/AppleEvents.h"
#include "tessik/base/CSTR.h"
#include "tessik/events/CAEString.h"

#include "tests/eventpeers/EventPeerProtocol.h"
#include "tests/peers/TestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace events_test {

inline tessik::CStringRef utf8(const std::string &text) {
    return tessik::CStringRef(new tessik::CString(text.c_str(), kCFStringEncodingUTF8));
}

inline std::string textOf(const tessik::CStringRef &text) { return text.isNull() ? "(null)" : text->getUTF8Ptr(); }

// While it lives, the event service of this process and its children uses
// a runtime folder below a fresh temporary folder ($XDG_RUNTIME_DIR), so
// that tests running at the same time never meet. Set before any thread
// starts.
class CPrivateRuntime {
  public:
    CPrivateRuntime() {
        const char *saved = std::getenv("XDG_RUNTIME_DIR");
        if (saved != nullptr) {
            m_saved = saved;
        }
        setenv("XDG_RUNTIME_DIR", m_folder.path().c_str(), 1);
    }
    CPrivateRuntime(const CPrivateRuntime &) = delete;
    CPrivateRuntime &operator=(const CPrivateRuntime &) = delete;
    ~CPrivateRuntime() {
        if (m_saved) {
            setenv("XDG_RUNTIME_DIR", m_saved->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    const std::filesystem::path &base() const { return m_folder.path(); }
    std::string eventsFolder() const { return (m_folder.path() / "tessik-events").string(); }

  private:
    tessik::testing::TemporaryFolder m_folder;
    std::optional<std::string> m_saved;
};

// The helper program built beside this test program.
inline std::string eventPeerExecutable() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / "eventpeers" / eventpeers::kExecutableName).string();
}

// A child process whose standard output the test reads line by line; killed
// and reaped when the object goes.
class CPeerProcess {
  public:
    explicit CPeerProcess(const std::vector<std::string> &arguments) {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        std::vector<std::string> copies = arguments;
        std::vector<char *> argv;
        for (std::string &argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int error = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        EXPECT_EQ(error, 0) << argv[0] << ": " << std::strerror(error);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        m_output = ends[0];
    }
    CPeerProcess(const CPeerProcess &) = delete;
    CPeerProcess &operator=(const CPeerProcess &) = delete;
    ~CPeerProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_output);
    }

    int pid() const { return m_pid; }

    // The next line without its '\n'; "" when none comes within kPatience.
    std::string readLine() {
        const auto deadline = peers::Clock::now() + peers::kPatience;
        for (;;) {
            const size_t end = m_buffered.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffered.substr(0, end);
                m_buffered.erase(0, end + 1);
                return line;
            }
            if (peers::Clock::now() >= deadline) {
                return "";
            }
            pollfd entry{m_output, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0) {
                continue;
            }
            char chunk[256];
            const ssize_t got = read(m_output, chunk, sizeof chunk);
            if (got <= 0) {
                return "";
            }
            m_buffered.append(chunk, size_t(got));
        }
    }

    // Waits for the process to end by itself; its exit status, or -1.
    int wait() {
        int status = 0;
        const pid_t ended = waitpid(m_pid, &status, 0);
        m_pid = 0;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t m_pid = 0;
    int m_output = -1;
    std::string m_buffered;
};

// A process id that no process has: a child that has ended and been reaped.
inline int endedProcessID() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

// Runs install on a thread of its own, which then dispatches events from its
// run loop (or, with dispatch false, never runs it) until the object goes.
class CReceiverThread {
  public:
    explicit CReceiverThread(std::function<void()> install, bool dispatch = true) {
        std::promise<CFRunLoopRef> started;
        std::future<CFRunLoopRef> loop = started.get_future();
        m_thread = std::thread([this, install = std::move(install), dispatch, &started] {
            install();
            // Retained: the loop ends with the thread, which may end early
            // when the test removes every handler.
            started.set_value(static_cast<CFRunLoopRef>(const_cast<void *>(CFRetain(CFRunLoopGetCurrent()))));
            if (dispatch) {
                CFRunLoopRun();
            } else {
                std::unique_lock<std::mutex> lock(m_lock);
                m_stopped.wait(lock, [this] { return m_stop; });
            }
        });
        m_loop = loop.get();
    }
    CReceiverThread(const CReceiverThread &) = delete;
    CReceiverThread &operator=(const CReceiverThread &) = delete;
    ~CReceiverThread() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_stopped.notify_all();
        CFRunLoopStop(m_loop);
        m_thread.join();
        CFRelease(m_loop);
    }

  private:
    std::thread m_thread;
    CFRunLoopRef m_loop = nullptr;
    std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_stop = false;
};

// Answers with a prefix, counting its calls; "throw" throws, "null" answers
// null, "slow" takes half a second.
class CCountingHandler : public tessik::CAEStringHandler {
  public:
    explicit CCountingHandler(std::string prefix) : m_prefix(std::move(prefix)) {}
    tessik::CStringRef handleString(const tessik::CStringRef &request) override {
        ++m_calls;
        const std::string text = request->getUTF8Ptr();
        if (text == "throw") {
            tessik::CException(tessik::CException::kParamError, "refused").Throw();
        }
        if (text == "null") {
            return tessik::CStringRef();
        }
        if (text == "slow") {
            m_entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            m_finished = true;
        }
        return utf8(m_prefix + text);
    }
    int calls() const { return m_calls; }
    bool entered() const { return m_entered; }
    bool finished() const { return m_finished; }

  private:
    std::string m_prefix;
    std::atomic<int> m_calls{0};
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_finished{false};
};

using CAEStringObject = tessik::CSharedObjectRef<tessik::CAEString>;

} // namespace events_test
