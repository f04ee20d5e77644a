/*
 * Tests libtop's sampling of live processes in two ways. The first test runs a probe program
 * inside a new PID namespace through runCapturing, so the set of processes is known, then parses
 * its line-based report and compares states, counts, pages and orders. It is skipped where no such
 * namespace can be made. The second samples in this process while a thread keeps starting and
 * reaping short-lived children.
 */
#include "tessik/libtop/libtop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Runs a program and returns what it wrote on its standard output; its
// standard error goes into errors.
std::string runCapturing(const std::vector<std::string> &arguments, std::string &errors) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return "";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char *> argv;
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must be closed before the reads, or neither pipe would ever report
    // its end. After a failed spawn this also lets both reads end at once with nothing.
    close(out[1]);
    close(err[1]);
    std::string output;
    // Both pipes are drained at the same time: if only one were read, a child filling the other
    // would block and never close the first.
    std::thread errorReader([&] {
        char block[4096];
        for (ssize_t n; (n = read(err[0], block, sizeof block)) > 0;) {
            errors.append(block, size_t(n));
        }
    });
    char block[4096];
    for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) {
        output.append(block, size_t(n));
    }
    errorReader.join();
    close(out[0]);
    close(err[0]);
    if (spawned == 0) {
        waitpid(pid, nullptr, 0);
    }
    return output;
}

struct ProbeProcess {
    std::string state;
    std::string command;
    unsigned threads = 0;
    long privatePages = 0;
    long sharedPages = 0;
};

TEST(LibtopNamespace, ChildrenInEveryStateAreSampledSortedAndDroppedLazily) {
    const std::filesystem::path probe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libtopprobe/tessik_libtop_probe";
    // The --fork matters, as a new PID namespace holds only children of the caller, and
    // --mount-proc gives them a /proc that shows that namespace.
    std::vector<std::string> command = {"unshare", "--pid", "--fork", "--mount-proc"};
    if (geteuid() != 0) {
        // Goes straight after the program name, giving "unshare --user --map-root-user --pid ...".
        // The user namespace is what lets an ordinary user make the others.
        command.insert(command.begin() + 1, {"--user", "--map-root-user"});
    }
    command.push_back(probe.string());
    std::string errors;
    const std::string report = runCapturing(command, errors);
    // A search fixed at position 0 asks whether the report begins with this line, so an empty
    // report is skipped as well.
    if (report.rfind("probe 1\n", 0) != 0) {
        GTEST_SKIP() << "no PID namespace of our own could be made: " << errors;
    }
    std::istringstream lines(report);
    std::map<std::string, ProbeProcess> processes;
    std::vector<std::string> samples;
    std::string counts, lazy, sorted, processCount;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        std::string rest;
        // The rest keeps its leading space, which is why the expected values below start with one.
        std::getline(words, rest);
        if (kind == "sample") {
            samples.push_back(rest);
        } else if (kind == "process") {
            std::istringstream fields(rest);
            std::string role;
            ProbeProcess process;
            fields >> role >> process.state >> process.command >> process.threads >> process.privatePages >>
                process.sharedPages;
            processes[role] = process;
        } else if (kind == "counts") {
            counts = rest;
        } else if (kind == "lazy") {
            lazy = rest;
        } else if (kind == "sorted") {
            sorted = rest;
        } else if (kind == "processes") {
            processCount = rest;
        } else if (kind != "probe") {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_EQ(samples, (std::vector<std::string>{" 0", " 0"})) << errors;
    // The probe and its six children.
    EXPECT_EQ(processCount, " 7");
    // A role missing from the report yields an empty entry here, so the comparison fails instead
    // of the test crashing.
    EXPECT_EQ(processes["sleeping"].state, "sleeping");
    EXPECT_EQ(processes["stopped"].state, "stopped");
    EXPECT_EQ(processes["launcher"].state, "sleeping");
    EXPECT_EQ(processes["launcher"].command, "ProbeApp");
    EXPECT_EQ(processes["sleeping"].threads, 1u);
    // A zombie has no threads to ask; it counts as a zombie.
    EXPECT_EQ(processes["zombie"].state, "unknown");
    EXPECT_EQ(processes["zombie"].threads, 0u);
    // Zombie, running (the probe), stuck, sleeping (four children), idle, stopped, halted, unknown.
    EXPECT_EQ(counts, " 1 1 0 4 0 1 0 0");
    // The file the mapper maps twice is its own private memory, counted once.
    EXPECT_GE(processes["mapper"].privatePages - processes["sleeping"].privatePages, 16);
    // The sleeping child is the baseline, which takes out the pages both processes have.
    EXPECT_LT(processes["mapper"].sharedPages - processes["sleeping"].sharedPages, 16);
    // The child that ended between samples kept its record until the iteration passed it.
    EXPECT_EQ(lazy, " 0 0 1 6");
    EXPECT_EQ(sorted, " 6 7 5 4 3 2 1");
}

TEST(LibtopChurn, SamplesWhileProcessesComeAndGo) {
    ASSERT_EQ(libtop_init(nullptr, nullptr), 0);
    std::atomic<bool> stop{false};
    std::thread churn([&stop] {
        char *argv[] = {const_cast<char *>("true"), nullptr};
        while (!stop.load()) {
            pid_t pid = 0;
            if (posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) == 0) {
                waitpid(pid, nullptr, 0);
            }
        }
    });
    for (int i = 0; i < 30; ++i) {
        // EXPECT and not ASSERT: an early return would destroy a thread that was never joined,
        // which ends the whole program.
        EXPECT_EQ(libtop_sample(i % 3 == 0, 1), 0) << i;
        // Odd samples are not iterated, so two samples pass between walks and records of ended
        // processes can be left for the next sample to meet.
        if (i % 2 == 0) {
            while (libtop_piterate() != nullptr) {
            }
        }
    }
    stop = true;
    churn.join();
    libtop_fini();
}

} // namespace
