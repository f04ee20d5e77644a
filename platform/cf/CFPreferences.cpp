/*
 * Looks up one key in a user's preference file and returns its value with a reference of its own.
 * The domain is checked first because it becomes part of a path; the user name then selects the
 * folder, and the file is checked on its open descriptor before its bytes are parsed. Failures
 * along the way all end in null, so a caller cannot tell a missing key from an unreadable file.
 */
#include "platform/cf/CFPreferences.h"

#include "platform/cf/CFDictionary.h"
#include "platform/cf/internal/Data.h"
#include "platform/internal/Descriptors.h"
#include "platform/internal/Misuse.h"
#include "platform/internal/UserAccounts.h"

#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

const CFStringRef kCFPreferencesAnyHost =
    CFStringCreateWithCString(nullptr, "kCFPreferencesAnyHost", kCFStringEncodingUTF8);

namespace {

constexpr size_t kLargestFile = 1 << 20;

std::string utf8Of(CFStringRef string) {
    const char *text = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    return text != nullptr ? text : "";
}

// The domain becomes a file name, so '/' has to be refused: "../x" fails on its slash, while ".."
// passes but only names the file "...plist" inside the folder.
bool isDomainName(const std::string &domain) {
    if (domain.empty()) {
        return false;
    }
    for (const char c : domain) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// The bytes of an open file that is regular, small enough and, when owner
// is given, that user's.
std::optional<std::string> readChecked(int fd, std::optional<uid_t> owner) {
    const platform::ScopedDescriptor file(fd);
    struct stat status {};
    std::string bytes;
    // The order matters: status holds nothing useful until fstat succeeds. Checking the descriptor
    // rather than the path means the file tested is the very file that is read.
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (owner && status.st_uid != *owner) ||
        platform::readToEnd(fd, bytes, kLargestFile) != 0) {
        return std::nullopt;
    }
    return bytes;
}

// The bytes of the user's preference file for the domain.
std::optional<std::string> readPreferenceFile(const std::string &user, const std::string &domain) {
    const std::string file = "/tessik/Preferences/" + domain + ".plist";
    const std::optional<platform::UserAccount> self = platform::accountWithID(geteuid());
    if (self && self->name == user) {
        const std::string folder = platform::currentUserConfigFolder();
        if (folder.empty()) {
            return std::nullopt;
        }
        // O_NONBLOCK keeps open from hanging on a FIFO that has no writer; readChecked then turns
        // the FIFO away as not regular.
        return readChecked(open((folder + file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), std::nullopt);
    }
    const std::optional<platform::UserAccount> other = platform::accountNamed(user);
    // A relative home would be resolved against the process's working directory.
    if (!other || other->home.empty() || other->home[0] != '/') {
        return std::nullopt;
    }
    const std::string path = other->home + "/.config" + file;
    return readChecked(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW), other->uid);
}

} // namespace

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName) {
    if (key == nullptr || applicationID == nullptr || userName == nullptr || hostName == nullptr) {
        platform::stopOnMisuse("CFPreferencesCopyValue", "called with NULL");
    }
    const std::string domain = utf8Of(applicationID);
    if (!CFEqual(hostName, kCFPreferencesAnyHost) || !isDomainName(domain)) {
        return nullptr;
    }
    std::optional<std::string> bytes = readPreferenceFile(utf8Of(userName), domain);
    if (!bytes) {
        return nullptr;
    }
    CFDataRef data = new platform::cf::Data(std::move(*bytes));
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
    CFRelease(data);
    CFTypeRef value = nullptr;
    // The root may also be an array or a single value, which has no keys to look up.
    if (list != nullptr && CFGetTypeID(list) == CFDictionaryGetTypeID()) {
        value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(list), key);
        if (value != nullptr) {
            // The dictionary owns the value, so this reference must be taken before the list is
            // released below.
            CFRetain(value);
        }
    }
    if (list != nullptr) {
        CFRelease(list);
    }
    return value;
}
