/*
 * Checks the machine name against different host names and /etc/machine-info contents without
 * touching the real system. Each case forks a child, which changes both inside its own namespaces
 * and sends the name back through a pipe.
 */
#include "platform/toolbox/MachineName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The machine name seen by a child with its own host name and, on a fresh
// /etc, the given machine-info (none when null); "(null)" for no name, or
// what went wrong in making the child's namespaces.
std::string machineNameWith(const char *hostName, const char *machineInfo) {
    int answer[2];
    if (pipe(answer) != 0) {
        return "pipe failed";
    }
    const pid_t child = fork();
    if (child == 0) {
        std::string text;
        // The order matters: mounts are made private before the tmpfs covers /etc, or the mount
        // could spread to the parent's namespace. The empty tmpfs hides any real machine-info.
        if (unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/etc", "tmpfs", 0, nullptr) != 0 || sethostname(hostName, std::strlen(hostName)) != 0) {
            text = std::string("namespace: ") + std::strerror(errno);
        } else {
            if (machineInfo != nullptr) {
                // The temporary stream closes at the end of the statement, so the text is in the
                // file before the name is read.
                std::ofstream("/etc/machine-info") << machineInfo;
            }
            CFStringRef name = CSCopyMachineName();
            text = name == nullptr ? "(null)" : CFStringGetCStringPtr(name, kCFStringEncodingUTF8);
            if (name != nullptr) {
                CFRelease(name);
            }
        }
        (void)!write(answer[1], text.data(), text.size());
        // Leaves without running the exit handlers or flushing the buffers copied from the test
        // process.
        _exit(0);
    }
    // While the parent holds a write end, the read loop would never see the end of the pipe.
    close(answer[1]);
    std::string text;
    char buffer[256];
    for (ssize_t count; (count = read(answer[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, size_t(count));
    }
    close(answer[0]);
    waitpid(child, nullptr, 0);
    return text;
}

} // namespace

TEST(CSCopyMachineName, ReadsThePrettyNameElseTheHostNameToItsFirstDot) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a mount and host-name namespace";
    }
    // With no file, or an empty pretty name, "studio.example.org" is cut at its first dot to
    // "studio". The other rows cover escaped double quotes, single quotes and a bare value.
    const struct {
        const char *machineInfo;
        const char *expected;
    } cases[] = {
        {nullptr, "studio"},
        {"ICON_NAME=computer\nPRETTY_HOSTNAME=\"Studio \\\"Mac\\\" \xC3\xA9\"\n", "Studio \"Mac\" \xC3\xA9"},
        {"PRETTY_HOSTNAME='Anna Mac'\n", "Anna Mac"},
        {"PRETTY_HOSTNAME=Plain\n", "Plain"},
        {"PRETTY_HOSTNAME=\n", "studio"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.machineInfo == nullptr ? "(no file)" : c.machineInfo);
        EXPECT_EQ(machineNameWith("studio.example.org", c.machineInfo), c.expected);
    }
}
