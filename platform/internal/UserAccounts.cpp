/*
 * Looks users up in the password database and derives the configuration folder from the
 * environment, falling back to that database. Both lookups go through lookUp, which owns the
 * buffer and turns errors and missing entries alike into an empty optional.
 */
#include "platform/internal/UserAccounts.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Runs one reentrant lookup (getpwuid_r or getpwnam_r) with a large enough buffer.
template <class Lookup> std::optional<UserAccount> lookUp(Lookup lookup) {
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, so a fixed size stands in.
    std::vector<char> buffer(hint > 0 ? size_t(hint) : 16384);
    passwd entry{};
    passwd *result = nullptr;
    // A user who does not exist is reported as return value 0 with a null result, so both must be
    // tested.
    if (lookup(&entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
        return std::nullopt;
    }
    // The entry's strings point into buffer, so they are copied into the account before it goes.
    return UserAccount{entry.pw_name, entry.pw_dir, entry.pw_uid, entry.pw_gid};
}

bool isAbsolute(const char *path) { return path != nullptr && path[0] == '/'; }

} // namespace

std::optional<UserAccount> accountWithID(uid_t uid) {
    return lookUp([uid](passwd *entry, char *buffer, size_t size, passwd **result) {
        return getpwuid_r(uid, entry, buffer, size, result);
    });
}

std::optional<UserAccount> accountNamed(const std::string &name) {
    return lookUp([&name](passwd *entry, char *buffer, size_t size, passwd **result) {
        return getpwnam_r(name.c_str(), entry, buffer, size, result);
    });
}

std::string currentUserConfigFolder() {
    const char *configured = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(configured)) {
        return configured;
    }
    const char *home = std::getenv("HOME");
    if (isAbsolute(home)) {
        return std::string(home) + "/.config";
    }
    const std::optional<UserAccount> account = accountWithID(geteuid());
    return account && isAbsolute(account->home.c_str()) ? account->home + "/.config" : std::string();
}

} // namespace platform
