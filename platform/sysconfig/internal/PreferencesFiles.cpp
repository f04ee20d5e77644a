/*
 * Resolves file names against one configurable root folder, reads property lists from there into
 * mutable dictionaries, and replaces files so that a reader finds either the old contents or the
 * new. Each file access builds its path from preferencesRoot(), so a changed root takes effect at
 * the next call. Path lookups are separate from the files: pathKeys splits a path and
 * dictionaryAtPath walks a dictionary already in memory with the result.
 */
#include "platform/sysconfig/internal/PreferencesFiles.h"

#include "platform/cf/CFData.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/internal/Descriptors.h"
#include "platform/internal/FileContents.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sysconfig::internal {

namespace {

constexpr size_t kMaximumFileSize = 16u << 20;

struct Settings {
    std::string root;
    bool commitFails = false;
};

// Built on the first call, so the hooks also work while other files' static objects are being set
// up.
Settings &settings() {
    static Settings shared;
    return shared;
}

} // namespace

void setPreferencesRoot(const std::string &folder) { settings().root = folder; }

void setCommitFails(bool fails) { settings().commitFails = fails; }

bool commitFails() { return settings().commitFails; }

std::string preferencesRoot() {
    // Callers append a file name directly, so the slash must be there: "/tmp/x" becomes "/tmp/x/",
    // and "/tmp/x/" stays as it is.
    const std::string &root = settings().root;
    if (root.empty()) {
        return "/etc/tessik/SystemConfiguration/";
    }
    return root.back() == '/' ? root : root + "/";
}

std::optional<std::string> readRootFile(const std::string &name) {
    return platform::readRegularFile(preferencesRoot() + name, kMaximumFileSize);
}

std::optional<CFMutableDictionaryRef> readDictionaryFile(const std::string &name) {
    // Only ENOENT counts as an absent file. With another error the read below is still tried, so
    // an unreadable file gives nothing and is not mistaken for an empty dictionary.
    if (access((preferencesRoot() + name).c_str(), F_OK) != 0 && errno == ENOENT) {
        return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    }
    const std::optional<std::string> bytes = readRootFile(name);
    if (!bytes.has_value()) {
        return std::nullopt;
    }
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes->data()), static_cast<CFIndex>(bytes->size()));
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListMutableContainers, nullptr);
    CFRelease(data);
    if (list == nullptr || CFGetTypeID(list) != CFDictionaryGetTypeID()) {
        if (list != nullptr) {
            CFRelease(list);
        }
        return std::nullopt;
    }
    // Containers read are mutable: the copy is the caller's own to change.
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(list));
    // The copy is shallow and holds its own references to the nested values, so the list can go.
    CFRelease(list);
    return dictionary;
}

bool replaceRootFile(const std::string &name, const std::string &bytes, bool failBeforeRename) {
    const std::string target = preferencesRoot() + name;
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // mkostemp writes the chosen name over the X's, and the rename and unlink below use it.
    std::string temporary = target + ".XXXXXX";
    const platform::ScopedDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return false;
    }
    // The order matters: the bytes are flushed before the rename gives them the target's name, and
    // the first step to fail skips the rest. mkostemp creates the file for its owner alone, hence
    // the fchmod.
    const bool written = fchmod(file.get(), 0644) == 0 &&
                         platform::writeFully(file.get(), bytes.data(), bytes.size()) == 0 && fsync(file.get()) == 0 &&
                         !failBeforeRename && rename(temporary.c_str(), target.c_str()) == 0;
    if (!written) {
        unlink(temporary.c_str());
    }
    return written;
}

std::optional<std::vector<std::string>> pathKeys(CFStringRef path) {
    const char *text = path == nullptr ? nullptr : CFStringGetCStringPtr(path, kCFStringEncodingUTF8);
    if (text == nullptr || text[0] != '/') {
        return std::nullopt;
    }
    std::vector<std::string> keys;
    std::string rest = text + 1;
    for (;;) {
        const size_t slash = rest.find('/');
        // For "/a/b" the first pass takes "a" and leaves "b"; the second finds no slash, takes "b"
        // and returns. "/", "/a/" and "//a" each produce an empty key and are refused.
        keys.push_back(rest.substr(0, slash));
        if (keys.back().empty()) {
            return std::nullopt;
        }
        if (slash == std::string::npos) {
            return keys;
        }
        rest = rest.substr(slash + 1);
    }
}

CFDictionaryRef dictionaryAtPath(CFDictionaryRef root, CFStringRef path) {
    const std::optional<std::vector<std::string>> keys = pathKeys(path);
    if (root == nullptr || !keys.has_value()) {
        return nullptr;
    }
    CFDictionaryRef current = root;
    for (const std::string &component : *keys) {
        CFStringRef key = CFStringCreateWithCString(nullptr, component.c_str(), kCFStringEncodingUTF8);
        const void *value = CFDictionaryGetValue(current, key);
        CFRelease(key);
        if (value == nullptr || CFGetTypeID(value) != CFDictionaryGetTypeID()) {
            return nullptr;
        }
        // No reference is taken on the way down, so the result is borrowed and lasts only as long
        // as root keeps it.
        current = static_cast<CFDictionaryRef>(value);
    }
    return current;
}

} // namespace platform::sysconfig::internal
