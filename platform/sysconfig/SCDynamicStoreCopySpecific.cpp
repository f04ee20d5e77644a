#include "platform/sysconfig/SCDynamicStoreCopySpecific.h"

#include <cstdlib>
#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>
#include <vector>

CFStringRef SCDynamicStoreCopyConsoleUser(SCDynamicStoreRef, uid_t *uid, gid_t *gid) {
    char *session = nullptr;
    uid_t user = 0;
    const int found = sd_seat_get_active("seat0", &session, &user);
    std::free(session);
    if (found < 0) {
        return nullptr;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *result = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
        return nullptr;
    }
    if (uid != nullptr) {
        *uid = user;
    }
    if (gid != nullptr) {
        *gid = entry.pw_gid;
    }
    return CFStringCreateWithCString(nullptr, entry.pw_name, kCFStringEncodingUTF8);
}
