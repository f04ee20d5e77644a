/*
 * Checks the registry calls that present disks and processors as services with property
 * dictionaries. Tests lay out /sys or /proc content through the fixture, and two helpers walk the
 * resulting iterator, turning each service's properties into standard maps that can be compared
 * whole. Both helpers pass the matching call's result out to the test, so that an empty list can
 * be told from a failure. Handles and dictionaries are released as the walk goes on.
 */
#include "platform/registry/IOKitLib.h"

#include "platform/cf/CFData.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "tests/support/SystemRootTest.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class IOKitLibTest : public tessik::testing::SystemRootTest {
  protected:
    // Each service's name-to-figure statistics, in iteration order; a
    // service without statistics gives an empty map.
    std::vector<std::map<std::string, int64_t>> statistics(const char *className, kern_return_t &result) {
        mach_port_t master = MACH_PORT_NULL;
        EXPECT_EQ(IOMasterPort(bootstrap_port, &master), KERN_SUCCESS);
        io_iterator_t iterator = 0;
        std::vector<std::map<std::string, int64_t>> services;
        result = IOServiceGetMatchingServices(master, IOServiceMatching(className), &iterator);
        if (result != KERN_SUCCESS) {
            return services;
        }
        // A zero handle ends the walk, so zero can never stand for a service.
        while (const io_object_t service = IOIteratorNext(iterator)) {
            CFMutableDictionaryRef properties = nullptr;
            EXPECT_EQ(IORegistryEntryCreateCFProperties(service, &properties, nullptr, 0), KERN_SUCCESS);
            // Added before the figures are looked up, so that a disk without statistics still
            // takes its place in the order.
            services.emplace_back();
            CFStringRef key = CFStringCreateWithCString(nullptr, "Statistics", kCFStringEncodingUTF8);
            // The dictionary is borrowed from properties, which therefore is released only after
            // the figures have been read. It is null for a service without statistics.
            const auto *figures = static_cast<CFDictionaryRef>(CFDictionaryGetValue(properties, key));
            CFRelease(key);
            for (const char *name : {"Operations (Read)", "Bytes (Read)", "Operations (Write)", "Bytes (Write)"}) {
                CFStringRef figureKey = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
                const auto *number =
                    figures != nullptr ? static_cast<CFNumberRef>(CFDictionaryGetValue(figures, figureKey)) : nullptr;
                int64_t value = 0;
                // A figure that is absent or does not convert is left out of the map instead of
                // being stored as 0, so an empty map means no figures.
                if (number != nullptr && CFNumberGetValue(number, kCFNumberSInt64Type, &value)) {
                    services.back()[name] = value;
                }
                CFRelease(figureKey);
            }
            CFRelease(properties);
            EXPECT_EQ(IOObjectRelease(service), KERN_SUCCESS);
            // The first release ends the handle, and a second one must be refused.
            EXPECT_EQ(IOObjectRelease(service), KERN_INVALID_ARGUMENT);
        }
        EXPECT_EQ(IOObjectRelease(iterator), KERN_SUCCESS);
        return services;
    }
};

TEST_F(IOKitLibTest, OneBlockStorageDriverPerDisk) {
    // 2^40 sectors do not fit in 32 bits, which shows that the figures are parsed and multiplied
    // in 64 bits.
    const std::string big = std::to_string(uint64_t(1) << 40);
    // Of the stat fields, the first and third are reads and sectors read, the fifth and seventh
    // writes and sectors written. Here that is 5 reads and 7 writes, with 9 written sectors giving
    // 9 * 512 = 4608 bytes. The leading and doubled spaces must not shift the fields.
    put("/sys/block/sdb/stat", "  5 0 " + big + " 0 7 0 9 0 0 0 0\n");
    putLink("/sys/block/sdb/device", "../../devices/disk1");
    put("/sys/block/sda/stat", "1 2 3 4 5 6 7 8 9 10 11\n");
    putLink("/sys/block/sda/device", "../../devices/disk0");
    // loop0 has statistics but no device link, so it is not counted as a disk.
    put("/sys/block/loop0/stat", "1 2 3 4 5 6 7 8 9 10 11\n");
    putLink("/sys/block/nvme0n1/device", "../../devices/disk2");
    put("/sys/block/nvme0n1/size", "0\n");
    kern_return_t result = KERN_FAILURE;
    const auto services = statistics("IOBlockStorageDriver", result);
    ASSERT_EQ(result, KERN_SUCCESS);
    ASSERT_EQ(services.size(), 3u);
    const std::map<std::string, int64_t> first = {
        {"Operations (Read)", 1}, {"Bytes (Read)", 3 * 512}, {"Operations (Write)", 5}, {"Bytes (Write)", 7 * 512}};
    // In name order: nvme0n1 without a stat file, then sda and sdb.
    EXPECT_TRUE(services[0].empty());
    EXPECT_EQ(services[1], first);
    // 2^40 sectors of 512 = 2^9 bytes make 2^49 bytes.
    EXPECT_EQ(services[2].at("Bytes (Read)"), int64_t(uint64_t(1) << 49));
    EXPECT_EQ(services[2].at("Bytes (Write)"), 9 * 512);

    // A class without services is a success with an empty list; only the missing /sys/block below
    // is a failure.
    EXPECT_TRUE(statistics("IOMedia", result).empty());
    EXPECT_EQ(result, KERN_SUCCESS);
    remove("/sys/block");
    statistics("IOBlockStorageDriver", result);
    EXPECT_EQ(result, KERN_FAILURE);
}

// Each platform device's properties, as name to bytes, in iteration order.
std::vector<std::map<std::string, std::string>> platformDevices(kern_return_t &result) {
    std::vector<std::map<std::string, std::string>> devices;
    io_iterator_t iterator = 0;
    result = IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("IOPlatformDevice"), &iterator);
    if (result != KERN_SUCCESS) {
        return devices;
    }
    while (const io_object_t service = IOIteratorNext(iterator)) {
        CFMutableDictionaryRef properties = nullptr;
        EXPECT_EQ(IORegistryEntryCreateCFProperties(service, &properties, nullptr, 0), KERN_SUCCESS);
        const CFIndex count = CFDictionaryGetCount(properties);
        // Keys and values come back as parallel arrays, so each needs room for the full count.
        std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(properties, keys.data(), values.data());
        devices.emplace_back();
        for (CFIndex i = 0; i < count; ++i) {
            char key[64] = "";
            CFStringGetCString(static_cast<CFStringRef>(keys[size_t(i)]), key, sizeof key, kCFStringEncodingUTF8);
            const auto data = static_cast<CFDataRef>(values[size_t(i)]);
            EXPECT_EQ(CFGetTypeID(data), CFDataGetTypeID());
            // The length is passed explicitly because the data holds NUL bytes, at which a plain C
            // string would stop.
            devices.back()[key] =
                std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
        }
        CFRelease(properties);
        IOObjectRelease(service);
    }
    IOObjectRelease(iterator);
    return devices;
}

TEST_F(IOKitLibTest, PlatformDevicesFromTheDeviceTree) {
    // A file directly under cpus is not a processor node, so it must not add a third device.
    put("/proc/device-tree/cpus/#size-cells", std::string("\0\0\0\0", 4));
    put("/proc/device-tree/cpus/cpu@0/device_type", std::string("cpu\0", 4));
    put("/proc/device-tree/cpus/cpu@0/name", std::string("PowerPC,970\0", 12));
    put("/proc/device-tree/cpus/cpu@1/device_type", std::string("cpu\0", 4));
    // The explicit length of 4 keeps the leading NUL, which would otherwise make this an empty
    // string.
    put("/proc/device-tree/cpus/cpu@1/cpu-version", std::string("\0\x39\x02\x02", 4));
    // With a device tree present cpuinfo is not consulted, so this model name must not turn up in
    // the result.
    put("/proc/cpuinfo", "model name\t: ignored\n");
    kern_return_t result = KERN_FAILURE;
    const auto devices = platformDevices(result);
    ASSERT_EQ(result, KERN_SUCCESS);
    using Properties = std::map<std::string, std::string>;
    EXPECT_EQ(devices,
              (std::vector<Properties>{
                  {{"device_type", std::string("cpu\0", 4)}, {"name", std::string("PowerPC,970\0", 12)}},
                  {{"device_type", std::string("cpu\0", 4)}, {"cpu-version", std::string("\0\x39\x02\x02", 4)}},
              }));
}

TEST_F(IOKitLibTest, OnePlatformDeviceFromCpuinfo) {
    const std::string cpu("cpu\0", 4);
    // The first case has two processors, yet one device is expected, with the first one's name.
    // Its model 421 is 0x1a5, of which the low byte 0xa5 is kept, followed by stepping 7: bytes 00
    // 00 a5 07. The second case has a model but no stepping, so it gets no cpu-version.
    // "Processor" with a capital supplies a name, while the lower-case "processor" index does not.
    struct Case {
        const char *cpuinfo;
        std::map<std::string, std::string> properties;
    } cases[] = {
        {"processor\t: 0\nmodel\t\t: 421\nmodel name\t: Intel(R) Xeon(R), 2.10GHz\nstepping\t: 7\n"
         "processor\t: 1\nmodel name\t: other\n",
         {{"device_type", cpu},
          {"name", std::string("Intel(R) Xeon(R), 2.10GHz\0", 26)},
          {"cpu-version", std::string("\0\0\xa5\x07", 4)}}},
        {"Processor\t: ARMv7 rev 4 (v7l)\nmodel\t: 1\n",
         {{"device_type", cpu}, {"name", std::string("ARMv7 rev 4 (v7l)\0", 18)}}},
        {"cpu model\t\t: MIPS 24Kc V7.4\n", {{"device_type", cpu}, {"name", std::string("MIPS 24Kc V7.4\0", 15)}}},
        {"processor\t: 0\n", {{"device_type", cpu}}},
    };
    for (const Case &c : cases) {
        put("/proc/cpuinfo", c.cpuinfo);
        kern_return_t result = KERN_FAILURE;
        const auto devices = platformDevices(result);
        ASSERT_EQ(result, KERN_SUCCESS);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0], c.properties) << c.cpuinfo;
    }
    remove("/proc");
    // Starts as success, so that the failure checked below must have been written by the call.
    kern_return_t result = KERN_SUCCESS;
    platformDevices(result);
    EXPECT_EQ(result, KERN_FAILURE);
}

TEST(IOKitLib, Refusals) {
    mach_port_t master = MACH_PORT_NULL;
    EXPECT_EQ(IOMasterPort(mach_task_self(), &master), KERN_INVALID_ARGUMENT);
    io_iterator_t iterator = 0;
    EXPECT_EQ(IOServiceGetMatchingServices(mach_task_self(), IOServiceMatching("IOBlockStorageDriver"), &iterator),
              KERN_INVALID_ARGUMENT);
    // 12345 was never handed out as a handle: the iterator answers 0, as at its end, while the
    // property call reports an error.
    EXPECT_EQ(IOIteratorNext(12345), 0u);
    CFMutableDictionaryRef properties = nullptr;
    EXPECT_EQ(IORegistryEntryCreateCFProperties(12345, &properties, nullptr, 0), KERN_INVALID_ARGUMENT);
}

} // namespace
