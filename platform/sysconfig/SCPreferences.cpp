/*
 * Keeps network preferences in memory and moves them to and from files under the preferences root.
 * A change runs in the order lock, set, commit, apply, unlock: locking reloads the dictionary,
 * setting alters memory only, committing writes it out, and applying copies the committed file.
 * The held lock is an open descriptor kept in the object, so commit and apply can check for it and
 * releasing the object frees it.
 */
#include "platform/sysconfig/SCPreferences.h"

#include "platform/cf/CFPropertyList.h"
#include "platform/objc/NSMutableDictionary.h"
#include "platform/sysconfig/internal/PreferencesFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::sysconfig::internal;

namespace platform::sysconfig {

// The preferences' dictionary and, while locked, the lock file's descriptor.
class Preferences : public NSObject {
  public:
    explicit Preferences(CFMutableDictionaryRef values) : m_values(values) {}
    ~Preferences() override {
        unlock();
        CFRelease(m_values);
    }

    CFMutableDictionaryRef values() const { return m_values; }
    // Takes over the caller's reference to the new dictionary. The old one is released, so a value
    // fetched from it earlier through SCPreferencesPathGetValue must not be relied on afterwards.
    void replaceValues(CFMutableDictionaryRef values) {
        CFRelease(m_values);
        m_values = values;
    }
    bool locked() const { return m_lock >= 0; }
    void setLock(int fd) { m_lock = fd; }
    bool unlock() {
        if (m_lock < 0) {
            return false;
        }
        close(m_lock); // frees the flock
        m_lock = -1;
        return true;
    }

  private:
    CFMutableDictionaryRef m_values;
    // Negative means that no lock is held; otherwise this object owns the descriptor.
    int m_lock = -1;
};

} // namespace platform::sysconfig

using platform::sysconfig::Preferences;

namespace {

// Preferences are changed through the const references the calls take.
Preferences *mutablePreferences(SCPreferencesRef prefs) { return const_cast<Preferences *>(prefs); }

// The lock file, opened (made 0644 when missing, without following a link).
int openLockFile() {
    const std::string path = preferencesRoot() + kLockFile;
    // Opening and creating are separate steps so that only the creator sets the mode, with fchmod
    // because the umask would cut down a mode given to open. If another process creates the file
    // between the two opens, O_EXCL fails with EEXIST and the next round opens that file.
    for (;;) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
        const int created = open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (created >= 0) {
            if (fchmod(created, 0644) != 0) {
                close(created);
                return -1;
            }
            return created;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
}

bool takeLock(int fd, bool wait) {
    int result;
    do {
        // flock belongs to the open file, not to the process, so two Preferences objects in one
        // program exclude each other too. Without wait, a lock held elsewhere fails at once.
        result = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

CFStringRef newKey(const std::string &key) {
    return CFStringCreateWithCString(nullptr, key.c_str(), kCFStringEncodingUTF8);
}

// Stores value under keys[index...] below dictionary, each dictionary on the
// way replaced by a changed copy.
void setAtPath(CFMutableDictionaryRef dictionary, const std::vector<std::string> &keys, size_t index,
               CFDictionaryRef value) {
    CFStringRef key = newKey(keys[index]);
    // For the keys System, Network, DynamicDNS, indexes 0 and 1 go down through child dictionaries
    // and index 2 stores the value. The keys must not be empty.
    if (index + 1 == keys.size()) {
        CFDictionarySetValue(dictionary, key, value);
    } else {
        const void *existing = CFDictionaryGetValue(dictionary, key);
        // The existing child is copied because it may be immutable or in use elsewhere. A value
        // that is not a dictionary is replaced by an empty one, and so its old content is lost.
        CFMutableDictionaryRef child =
            existing != nullptr && CFGetTypeID(existing) == CFDictionaryGetTypeID()
                ? CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(existing))
                : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
        setAtPath(child, keys, index + 1, value);
        // Stored only after the recursion has filled it; the parent then holds its own reference
        // and the local one can go.
        CFDictionarySetValue(dictionary, key, child);
        CFRelease(child);
    }
    CFRelease(key);
}

} // namespace

SCPreferencesRef SCPreferencesCreate(CFAllocatorRef, CFStringRef name, CFStringRef prefsID) {
    if (name == nullptr || prefsID != nullptr) {
        return nullptr;
    }
    const std::optional<CFMutableDictionaryRef> values = readDictionaryFile(kPreferencesFile);
    return values.has_value() ? new Preferences(*values) : nullptr;
}

Boolean SCPreferencesLock(SCPreferencesRef prefs, Boolean wait) {
    if (prefs == nullptr || prefs->locked()) {
        return false;
    }
    const int fd = openLockFile();
    if (fd < 0) {
        return false;
    }
    if (!takeLock(fd, wait)) {
        close(fd);
        return false;
    }
    // The read must follow the lock: before it, another writer could still commit and this object
    // would later overwrite that work. Changes set before locking are discarded here.
    const std::optional<CFMutableDictionaryRef> values = readDictionaryFile(kPreferencesFile);
    if (!values.has_value()) {
        close(fd);
        return false;
    }
    // The object changes only once both lock and read have succeeded, so a failure leaves its old
    // values and keeps it unlocked.
    Preferences *own = mutablePreferences(prefs);
    own->replaceValues(*values);
    own->setLock(fd);
    return true;
}

Boolean SCPreferencesUnlock(SCPreferencesRef prefs) { return prefs != nullptr && mutablePreferences(prefs)->unlock(); }

CFDictionaryRef SCPreferencesPathGetValue(SCPreferencesRef prefs, CFStringRef path) {
    return prefs == nullptr ? nullptr : dictionaryAtPath(prefs->values(), path);
}

Boolean SCPreferencesPathSetValue(SCPreferencesRef prefs, CFStringRef path, CFDictionaryRef value) {
    const std::optional<std::vector<std::string>> keys = pathKeys(path);
    if (prefs == nullptr || value == nullptr || !keys.has_value()) {
        return false;
    }
    // No lock is asked for here, but changes made without one cannot be committed, and a later
    // SCPreferencesLock drops them.
    setAtPath(prefs->values(), *keys, 0, value);
    return true;
}

Boolean SCPreferencesCommitChanges(SCPreferencesRef prefs) {
    if (prefs == nullptr || !prefs->locked()) {
        return false;
    }
    CFDataRef data = CFPropertyListCreateXMLData(nullptr, prefs->values());
    if (data == nullptr) {
        return false;
    }
    const std::string bytes(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                            static_cast<size_t>(CFDataGetLength(data)));
    CFRelease(data);
    return replaceRootFile(kPreferencesFile, bytes, commitFails());
}

Boolean SCPreferencesApplyChanges(SCPreferencesRef prefs) {
    if (prefs == nullptr || !prefs->locked()) {
        return false;
    }
    // Copies the bytes of the committed file, not the dictionary in memory, so changes not yet
    // committed are not applied.
    const std::optional<std::string> committed = readRootFile(kPreferencesFile);
    return committed.has_value() && replaceRootFile(kAppliedFile, *committed);
}
