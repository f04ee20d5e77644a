#include "platform/registry/IOKitLib.h"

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
        while (const io_object_t service = IOIteratorNext(iterator)) {
            CFMutableDictionaryRef properties = nullptr;
            EXPECT_EQ(IORegistryEntryCreateCFProperties(service, &properties, nullptr, 0), KERN_SUCCESS);
            services.emplace_back();
            CFStringRef key = CFStringCreateWithCString(nullptr, "Statistics", kCFStringEncodingUTF8);
            const auto *figures = static_cast<CFDictionaryRef>(CFDictionaryGetValue(properties, key));
            CFRelease(key);
            for (const char *name : {"Operations (Read)", "Bytes (Read)", "Operations (Write)", "Bytes (Write)"}) {
                CFStringRef figureKey = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
                const auto *number =
                    figures != nullptr ? static_cast<CFNumberRef>(CFDictionaryGetValue(figures, figureKey)) : nullptr;
                int64_t value = 0;
                if (number != nullptr && CFNumberGetValue(number, kCFNumberSInt64Type, &value)) {
                    services.back()[name] = value;
                }
                CFRelease(figureKey);
            }
            CFRelease(properties);
            EXPECT_EQ(IOObjectRelease(service), KERN_SUCCESS);
            EXPECT_EQ(IOObjectRelease(service), KERN_INVALID_ARGUMENT);
        }
        EXPECT_EQ(IOObjectRelease(iterator), KERN_SUCCESS);
        return services;
    }
};

TEST_F(IOKitLibTest, OneBlockStorageDriverPerDisk) {
    const std::string big = std::to_string(uint64_t(1) << 40);
    put("/sys/block/sdb/stat", "  5 0 " + big + " 0 7 0 9 0 0 0 0\n");
    putLink("/sys/block/sdb/device", "../../devices/disk1");
    put("/sys/block/sda/stat", "1 2 3 4 5 6 7 8 9 10 11\n");
    putLink("/sys/block/sda/device", "../../devices/disk0");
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
    EXPECT_EQ(services[2].at("Bytes (Read)"), int64_t(uint64_t(1) << 49));
    EXPECT_EQ(services[2].at("Bytes (Write)"), 9 * 512);

    EXPECT_TRUE(statistics("IOMedia", result).empty());
    EXPECT_EQ(result, KERN_SUCCESS);
    remove("/sys/block");
    statistics("IOBlockStorageDriver", result);
    EXPECT_EQ(result, KERN_FAILURE);
}

TEST(IOKitLib, Refusals) {
    mach_port_t master = MACH_PORT_NULL;
    EXPECT_EQ(IOMasterPort(mach_task_self(), &master), KERN_INVALID_ARGUMENT);
    io_iterator_t iterator = 0;
    EXPECT_EQ(IOServiceGetMatchingServices(master, IOServiceMatching("IOBlockStorageDriver"), &iterator),
              KERN_INVALID_ARGUMENT);
    EXPECT_EQ(IOIteratorNext(12345), 0u);
    CFMutableDictionaryRef properties = nullptr;
    EXPECT_EQ(IORegistryEntryCreateCFProperties(12345, &properties, nullptr, 0), KERN_INVALID_ARGUMENT);
}

} // namespace
