/*
 * Finds the console user's account and returns its name, with the ids where the caller asks for
 * them. An override kept under a mutex is consulted first; without one, logind names the user of
 * seat0's active session.
 */
#include "platform/sysconfig/SCDynamicStoreCopySpecific.h"

#include "platform/internal/UserAccounts.h"
#include "platform/sysconfig/internal/ConsoleUserOverride.h"

#include <cstdlib>
#include <mutex>
#include <systemd/sd-login.h>

namespace {

std::mutex g_overrideLock;
std::optional<std::string> g_override;

// The console user's account: the override's when one is set, else that of
// the user of seat0's active session.
std::optional<platform::UserAccount> consoleAccount() {
    {
        const std::lock_guard<std::mutex> guard(g_overrideLock);
        if (g_override) {
            // An empty override means nobody and an unknown name gives no account; neither falls
            // through to logind.
            return g_override->empty() ? std::nullopt : platform::accountNamed(*g_override);
        }
    }
    char *session = nullptr;
    uid_t user = 0;
    const int found = sd_seat_get_active("seat0", &session, &user);
    // sd_seat_get_active allocates the session name, which is not needed here. It stays null on
    // failure, and free accepts that.
    std::free(session);
    return found < 0 ? std::nullopt : platform::accountWithID(user);
}

} // namespace

void platform::sysconfig::overrideConsoleUser(std::optional<std::string> name) {
    const std::lock_guard<std::mutex> guard(g_overrideLock);
    g_override = std::move(name);
}

CFStringRef SCDynamicStoreCopyConsoleUser(SCDynamicStoreRef, uid_t *uid, gid_t *gid) {
    const std::optional<platform::UserAccount> account = consoleAccount();
    if (!account) {
        return nullptr;
    }
    if (uid != nullptr) {
        *uid = account->uid;
    }
    if (gid != nullptr) {
        *gid = account->gid;
    }
    return CFStringCreateWithCString(nullptr, account->name.c_str(), kCFStringEncodingUTF8);
}
