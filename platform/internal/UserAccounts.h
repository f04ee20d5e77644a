// Users as the password database knows them, and the configuration folder of
// the process's own user.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

struct UserAccount {
    std::string name;
    std::string home;
    uid_t uid;
    gid_t gid;
};

// The entry of a user; nothing when the database has none.
std::optional<UserAccount> accountWithID(uid_t uid);
std::optional<UserAccount> accountNamed(const std::string &name);

// $XDG_CONFIG_HOME when it is an absolute path, else <home>/.config of the
// effective user (its $HOME when that is absolute, else its password entry);
// empty when no home is known.
std::string currentUserConfigFolder();

} // namespace platform
