// Commands run as another user of the host, for the tests that attack the
// framework as one would: uid and gid 65534 without groups, through setpriv.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessik::testing {

// Runs a shell command as uid and gid 65534 without groups (setpriv), as
// another user of the host would. Empty when it ran (a failing command is a
// test failure), else why it cannot run here, for the test to skip.
inline std::string runAsAnotherUser(const std::string &command) {
    if (geteuid() != 0) {
        return "running a command as another user (setpriv, uid 65534) needs root";
    }
    if (access("/usr/bin/setpriv", X_OK) != 0) {
        return "setpriv is not installed";
    }
    const std::string line = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c '" + command + "'";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return "";
}

} // namespace tessik::testing
