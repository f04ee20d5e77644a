#include "platform/sysconfig/internal/PreferencesFiles.h"

#include "platform/cf/CFData.h"
#include "platform/cf/CFPropertyList.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sysconfig::internal {

namespace {

constexpr off_t kMaximumFileSize = 16 << 20;

struct Settings {
    std::string root;
    bool commitFails = false;
};

Settings &settings() {
    static Settings shared;
    return shared;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    int get() const { return m_fd; }

  private:
    int m_fd;
};

bool writeAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

} // namespace

void setPreferencesRoot(const std::string &folder) { settings().root = folder; }

void setCommitFails(bool fails) { settings().commitFails = fails; }

bool commitFails() { return settings().commitFails; }

std::string preferencesRoot() {
    const std::string &root = settings().root;
    if (root.empty()) {
        return "/etc/tessik/SystemConfiguration/";
    }
    return root.back() == '/' ? root : root + "/";
}

std::optional<std::string> readRootFile(const std::string &name) {
    Descriptor file(open((preferencesRoot() + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kMaximumFileSize) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 || bytes.size() + static_cast<size_t>(count) > static_cast<size_t>(kMaximumFileSize)) {
            return std::nullopt;
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

std::optional<CFMutableDictionaryRef> readDictionaryFile(const std::string &name) {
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
    CFRelease(list);
    return dictionary;
}

bool replaceRootFile(const std::string &name, const std::string &bytes, bool failBeforeRename) {
    const std::string target = preferencesRoot() + name;
    std::string temporary = target + ".XXXXXX";
    Descriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return false;
    }
    const bool written = fchmod(file.get(), 0644) == 0 && writeAll(file.get(), bytes) && fsync(file.get()) == 0 &&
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
        current = static_cast<CFDictionaryRef>(value);
    }
    return current;
}

} // namespace platform::sysconfig::internal
