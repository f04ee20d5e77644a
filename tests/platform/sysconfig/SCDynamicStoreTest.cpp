/*
 * Checks that the console user, if there is one, matches the password database in name, uid and
 * gid.
 */
#include "platform/sysconfig/SCDynamicStoreCopySpecific.h"

#include <gtest/gtest.h>

#include <pwd.h>

namespace {

TEST(SCDynamicStore, ConsoleUserIsNobodyOrAKnownUser) {
    // Marker values: with no console user, both must come back untouched.
    uid_t uid = 12345;
    gid_t gid = 12345;
    CFStringRef user = SCDynamicStoreCopyConsoleUser(nullptr, &uid, &gid);
    if (user == nullptr) {
        EXPECT_EQ(uid, 12345u);
        EXPECT_EQ(gid, 12345u);
        return;
    }
    const passwd *entry = getpwnam(CFStringGetCStringPtr(user, kCFStringEncodingUTF8));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->pw_uid, uid);
    EXPECT_EQ(entry->pw_gid, gid);
    CFRelease(user);
}

} // namespace
