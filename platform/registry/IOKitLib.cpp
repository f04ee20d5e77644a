/*
 * Answers registry queries for block storage drivers and platform devices from the system's /sys
 * and /proc files. A matching dictionary names a class; IOServiceGetMatchingServices collects that
 * class's services in an iterator, IOIteratorNext hands them out one by one as objects, and
 * IORegistryEntryCreateCFProperties turns such an object into a property dictionary. Iterators and
 * services share one locked table, keyed by nonzero handles, and stay there until IOObjectRelease
 * erases them.
 */
#include "platform/registry/IOKitLib.h"

#include "platform/bsd/SystemFiles.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr mach_port_t kMasterPort = 0x403;
constexpr const char *kBlockStorageDriver = "IOBlockStorageDriver";
constexpr const char *kPlatformDevice = "IOPlatformDevice";
constexpr uint64_t kSectorBytes = 512;

// A disk, whose statistics are read when its properties are asked, or a
// platform device, whose properties (name and raw bytes) were read when it
// was matched.
struct Service {
    // Empty for a platform device; the property call tells the two sorts apart by this.
    std::string disk;
    std::vector<std::pair<std::string, std::string>> properties;
};

// An iterator (its services and the next one's index) or a service.
struct RegistryObject {
    // A service object holds exactly one entry, which the property call reads with front().
    std::vector<Service> services;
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
    // Handles count upwards and may wrap round, so 0, which IOIteratorNext returns for "no more",
    // and handles still in use are skipped.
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
    // The dictionary's callbacks retain key and value, so both creation references can go. A
    // caller must therefore pass a value it owns and not release it afterwards.
    CFRelease(keyString);
    CFRelease(value);
}

std::string classOf(CFDictionaryRef matching) {
    CFStringRef key = newString("IOProviderClass");
    const auto *name = static_cast<CFStringRef>(CFDictionaryGetValue(matching, key));
    // The name is borrowed from the dictionary, so the key alone is released.
    CFRelease(key);
    if (name == nullptr) {
        return "";
    }
    char text[256] = "";
    CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8);
    return text;
}

int listDisks(std::vector<Service> &disks) {
    std::vector<std::string> names;
    const int error = platform::bsd::listSystemFolder("/sys/block", names);
    // Folder order is not fixed; sorting gives iterators a steady order.
    std::sort(names.begin(), names.end());
    std::string target;
    for (const std::string &name : names) {
        // A block device without a device link, such as a loop device, is left out.
        if (platform::bsd::readSystemLink("/sys/block/" + name + "/device", target) == 0) {
            disks.push_back(Service{name, {}});
        }
    }
    return error;
}

// One service per node of the device tree's cpus folder, its files as
// properties; ENOENT when the tree has no such folder.
int listDeviceTreeProcessors(std::vector<Service> &processors) {
    const std::string folder = "/proc/device-tree/cpus/";
    std::vector<std::string> nodes;
    if (const int error = platform::bsd::listSystemFolder(folder, nodes); error != 0) {
        return error;
    }
    std::sort(nodes.begin(), nodes.end());
    for (const std::string &node : nodes) {
        std::vector<std::string> names;
        if (platform::bsd::listSystemFolder(folder + node, names) != 0) {
            continue; // a property of the cpus node itself
        }
        std::sort(names.begin(), names.end());
        Service processor;
        for (const std::string &name : names) {
            std::string bytes;
            // A file that cannot be read is left out, and the processor is still listed with the
            // rest.
            if (platform::bsd::readSystemFile(folder + node + "/" + name, bytes) == 0) {
                processor.properties.emplace_back(name, std::move(bytes));
            }
        }
        processors.push_back(std::move(processor));
    }
    return 0;
}

// The value of the first "key : value" line of cpuinfo with that key.
std::optional<std::string> cpuinfoField(const std::string &cpuinfo, std::string_view key) {
    size_t at = 0;
    while (at < cpuinfo.size()) {
        // The last line may lack a line end; find then gives npos and the size takes its place.
        const size_t end = std::min(cpuinfo.find('\n', at), cpuinfo.size());
        const std::string_view line(cpuinfo.data() + at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view name = line.substr(0, colon);
            // Cuts the blanks before the colon: "model name" and a tab are 11 characters, the last
            // nonblank is at 9, so one is removed. For an all-blank name npos + 1 wraps to 0 and
            // everything goes.
            name.remove_suffix(name.size() - std::min(name.size(), name.find_last_not_of(" \t") + 1));
            // The whole name must match, so "model" does not pick up the "model name" line.
            if (name == key) {
                const size_t value = line.find_first_not_of(" \t", colon + 1);
                return std::string(value == std::string_view::npos ? "" : line.substr(value));
            }
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<uint32_t> cpuinfoNumber(const std::string &cpuinfo, std::string_view key) {
    const std::optional<std::string> text = cpuinfoField(cpuinfo, key);
    uint32_t number = 0;
    // Leading digits are enough, as parsing stops at the first other character. A missing key, no
    // digit or a number beyond 32 bits gives no value.
    if (!text || std::from_chars(text->data(), text->data() + text->size(), number).ec != std::errc()) {
        return std::nullopt;
    }
    return number;
}

// One processor described by the first processor of cpuinfo.
int listCpuinfoProcessor(std::vector<Service> &processors) {
    std::string cpuinfo;
    if (const int error = platform::bsd::readSystemFile("/proc/cpuinfo", cpuinfo); error != 0) {
        return error;
    }
    Service processor;
    // The explicit length keeps the closing zero, with which device tree strings end as well.
    processor.properties.emplace_back("device_type", std::string("cpu\0", 4));
    // The first key present gives the name; with none of them the property is left out.
    for (const char *key : {"model name", "Processor", "cpu model"}) {
        if (const std::optional<std::string> name = cpuinfoField(cpuinfo, key)) {
            processor.properties.emplace_back("name", *name + '\0');
            break;
        }
    }
    const std::optional<uint32_t> model = cpuinfoNumber(cpuinfo, "model");
    const std::optional<uint32_t> stepping = cpuinfoNumber(cpuinfo, "stepping");
    if (model && stepping) {
        // Model and stepping take one byte each, stored most significant byte first: model 158 and
        // stepping 10 give 0x9E0A, stored as 00 00 9E 0A.
        const uint32_t version = (*model & 255) << 8 | (*stepping & 255);
        const char bytes[4] = {char(version >> 24), char(version >> 16), char(version >> 8), char(version)};
        processor.properties.emplace_back("cpu-version", std::string(bytes, 4));
    }
    processors.push_back(std::move(processor));
    return 0;
}

int listProcessors(std::vector<Service> &processors) {
    const int error = listDeviceTreeProcessors(processors);
    // Falls back to cpuinfo when the device tree folder does not exist; any other error is passed
    // on.
    return error == ENOENT ? listCpuinfoProcessor(processors) : error;
}

// "Statistics" from the stat file's fields 1, 3, 5 and 7; null when unreadable.
CFMutableDictionaryRef statisticsOf(const std::string &disk) {
    std::string stat;
    if (platform::bsd::readSystemFile("/sys/block/" + disk + "/stat", stat) != 0) {
        return nullptr;
    }
    const std::vector<uint64_t> fields = platform::bsd::numbersAfterKey(stat, "");
    // The highest index used below is 6, so a shorter line counts as unreadable.
    if (fields.size() < 7) {
        return nullptr;
    }
    // Fields 3 and 7 count sectors, so 8 sectors read become 4096 bytes.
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

// The caller owns the result; passing it to IOServiceGetMatchingServices gives that reference
// away.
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
    // The reference is consumed even when the call then fails on its other arguments, so the class
    // name has to be read first.
    CFRelease(matching);
    if ((masterPort != kMasterPort && masterPort != kIOMasterPortDefault) || existing == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    RegistryObject iterator;
    iterator.iterator = true;
    // A class that is neither of the two reads nothing and succeeds with an empty iterator.
    if ((wanted == kBlockStorageDriver && listDisks(iterator.services) != 0) ||
        (wanted == kPlatformDevice && listProcessors(iterator.services) != 0)) {
        return KERN_FAILURE;
    }
    *existing = addObject(std::move(iterator));
    return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t iterator) {
    // The inner block ends the lock before addObject takes the same mutex, which would otherwise
    // deadlock.
    RegistryObject service;
    {
        Objects &registry = objects();
        std::lock_guard<std::mutex> guard(registry.lock);
        const auto found = registry.live.find(iterator);
        // An unknown handle, a service's handle and a finished iterator all give 0.
        if (found == registry.live.end() || !found->second.iterator ||
            found->second.next >= found->second.services.size()) {
            return 0;
        }
        // The service is copied, so it stays usable after its iterator is released.
        service.services.push_back(found->second.services[found->second.next++]);
    }
    return addObject(std::move(service));
}

kern_return_t IORegistryEntryCreateCFProperties(io_registry_entry_t entry, CFMutableDictionaryRef *properties,
                                                CFAllocatorRef, IOOptionBits) {
    // Copied out under the lock, so that the file reads below do not hold up other threads.
    Service service;
    {
        Objects &registry = objects();
        std::lock_guard<std::mutex> guard(registry.lock);
        const auto found = registry.live.find(entry);
        if (found == registry.live.end() || found->second.iterator || properties == nullptr) {
            return KERN_INVALID_ARGUMENT;
        }
        service = found->second.services.front();
    }
    if (service.disk.empty()) {
        *properties =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        for (const auto &[name, bytes] : service.properties) {
            setOwned(*properties, name.c_str(),
                     CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size())));
        }
        return KERN_SUCCESS;
    }
    const std::string &disk = service.disk;
    std::vector<std::string> names;
    // The names are not used; the listing shows that the disk's folder can still be read.
    if (platform::bsd::listSystemFolder("/sys/block/" + disk, names) != 0) {
        return KERN_FAILURE;
    }
    *properties =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Without readable statistics the call still succeeds, and the dictionary is empty.
    if (CFMutableDictionaryRef statistics = statisticsOf(disk)) {
        setOwned(*properties, "Statistics", statistics);
    }
    return KERN_SUCCESS;
}

kern_return_t IOObjectRelease(io_object_t object) {
    Objects &registry = objects();
    std::lock_guard<std::mutex> guard(registry.lock);
    // erase returns how many entries went, so releasing a handle that is not in the table is
    // reported as an invalid argument.
    return registry.live.erase(object) != 0 ? KERN_SUCCESS : KERN_INVALID_ARGUMENT;
}
