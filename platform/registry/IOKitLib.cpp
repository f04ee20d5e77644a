#include "platform/registry/IOKitLib.h"

#include "platform/bsd/SystemFiles.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr mach_port_t kMasterPort = 0x403;
constexpr const char *kBlockStorageDriver = "IOBlockStorageDriver";
constexpr uint64_t kSectorBytes = 512;

// An iterator (its disks and the next one's index) or a service (its disk).
struct RegistryObject {
    std::vector<std::string> disks;
    size_t next = 0;
    bool iterator = false;
};

// Never destroyed, so that objects given back while the process exits find it.
struct Objects {
    std::mutex lock;
    std::map<io_object_t, RegistryObject> live;
    io_object_t last = 0;
};

Objects &objects() {
    static Objects *const shared = new Objects;
    return *shared;
}

io_object_t addObject(RegistryObject object) {
    Objects &registry = objects();
    std::lock_guard<std::mutex> guard(registry.lock);
    do {
        ++registry.last;
    } while (registry.last == 0 || registry.live.count(registry.last) != 0);
    registry.live.emplace(registry.last, std::move(object));
    return registry.last;
}

CFStringRef newString(const char *text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

// Sets a value under a key made from text, dropping the caller's references.
void setOwned(CFMutableDictionaryRef dictionary, const char *key, CFTypeRef value) {
    CFStringRef keyString = newString(key);
    CFDictionarySetValue(dictionary, keyString, value);
    CFRelease(keyString);
    CFRelease(value);
}

std::string classOf(CFDictionaryRef matching) {
    CFStringRef key = newString("IOProviderClass");
    const auto *name = static_cast<CFStringRef>(CFDictionaryGetValue(matching, key));
    CFRelease(key);
    if (name == nullptr) {
        return "";
    }
    char text[256] = "";
    CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8);
    return text;
}

int listDisks(std::vector<std::string> &disks) {
    std::vector<std::string> names;
    const int error = platform::bsd::listSystemFolder("/sys/block", names);
    std::sort(names.begin(), names.end());
    std::string target;
    for (const std::string &name : names) {
        if (platform::bsd::readSystemLink("/sys/block/" + name + "/device", target) == 0) {
            disks.push_back(name);
        }
    }
    return error;
}

// "Statistics" from the stat file's fields 1, 3, 5 and 7; null when unreadable.
CFMutableDictionaryRef statisticsOf(const std::string &disk) {
    std::string stat;
    if (platform::bsd::readSystemFile("/sys/block/" + disk + "/stat", stat) != 0) {
        return nullptr;
    }
    const std::vector<uint64_t> fields = platform::bsd::numbersAfterKey(stat, "");
    if (fields.size() < 7) {
        return nullptr;
    }
    const std::pair<const char *, uint64_t> figures[] = {
        {"Operations (Read)", fields[0]},
        {"Bytes (Read)", fields[2] * kSectorBytes},
        {"Operations (Write)", fields[4]},
        {"Bytes (Write)", fields[6] * kSectorBytes},
    };
    CFMutableDictionaryRef statistics =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const auto &[key, figure] : figures) {
        const int64_t value = int64_t(figure);
        setOwned(statistics, key, CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
    }
    return statistics;
}

} // namespace

kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t *masterPort) {
    if (bootstrapPort != bootstrap_port || masterPort == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    *masterPort = kMasterPort;
    return KERN_SUCCESS;
}

CFMutableDictionaryRef IOServiceMatching(const char *name) {
    CFMutableDictionaryRef matching =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    setOwned(matching, "IOProviderClass", newString(name));
    return matching;
}

kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching, io_iterator_t *existing) {
    if (matching == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    const std::string wanted = classOf(matching);
    CFRelease(matching);
    if (masterPort != kMasterPort || existing == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    RegistryObject iterator;
    iterator.iterator = true;
    if (wanted == kBlockStorageDriver && listDisks(iterator.disks) != 0) {
        return KERN_FAILURE;
    }
    *existing = addObject(std::move(iterator));
    return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t iterator) {
    RegistryObject service;
    {
        Objects &registry = objects();
        std::lock_guard<std::mutex> guard(registry.lock);
        const auto found = registry.live.find(iterator);
        if (found == registry.live.end() || !found->second.iterator ||
            found->second.next >= found->second.disks.size()) {
            return 0;
        }
        service.disks.push_back(found->second.disks[found->second.next++]);
    }
    return addObject(std::move(service));
}

kern_return_t IORegistryEntryCreateCFProperties(io_registry_entry_t entry, CFMutableDictionaryRef *properties,
                                                CFAllocatorRef, IOOptionBits) {
    std::string disk;
    {
        Objects &registry = objects();
        std::lock_guard<std::mutex> guard(registry.lock);
        const auto found = registry.live.find(entry);
        if (found == registry.live.end() || found->second.iterator || properties == nullptr) {
            return KERN_INVALID_ARGUMENT;
        }
        disk = found->second.disks.front();
    }
    std::vector<std::string> names;
    if (platform::bsd::listSystemFolder("/sys/block/" + disk, names) != 0) {
        return KERN_FAILURE;
    }
    *properties =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (CFMutableDictionaryRef statistics = statisticsOf(disk)) {
        setOwned(*properties, "Statistics", statistics);
    }
    return KERN_SUCCESS;
}

kern_return_t IOObjectRelease(io_object_t object) {
    Objects &registry = objects();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.live.erase(object) != 0 ? KERN_SUCCESS : KERN_INVALID_ARGUMENT;
}
