// libtop's system sampling: the record's processor, load, memory, network
// and disk figures, and the calls that start, drive and end libtop.
#include "tessik/libtop/libtop.h"

#include "tessik/libtop/internal/Allocation.h"
#include "tessik/libtop/internal/State.h"
#include "tessik/libtop/internal/TimeOfDay.h"

#include "platform/bsd/Sysctl.h"
#include "platform/bsd/SystemFiles.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "platform/mach/MachHost.h"
#include "platform/mach/MachVM.h"
#include "platform/registry/IOKitLib.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>

namespace tessik::libtop {

// The one record that every sample updates in place. libtop_tsamp hands out its address, so a
// caller who needs older figures must copy them before the next sample.
libtop_tsamp_t tsamp;
State state;

namespace {

constexpr vm_address_t kSharedLibraryStart = 0x90000000;
constexpr vm_address_t kSharedLibraryTextEnd = 0x9FFFFFFF;
constexpr vm_address_t kSharedLibraryEnd = 0xAFFFFFFF;

// Stands in when the caller gives no printer, so that libtop_p_print can call state.print without
// a null test.
int libtop_p_print_discard(void *, const char *, ...) { return 0; }

// Runs one step of a call; memory running out fails it without a message,
// as no exception may leave libtop.
template <typename Step> int libtop_p_guarded(Step step) {
    try {
        return step();
    } catch (...) {
        // Whatever the step had changed before the exception stays changed; libtop_init follows a
        // failure with libtop_p_release for that reason.
        return 1;
    }
}

int libtop_p_cpu_ticks(uint32_t (&a_ticks)[4]) {
    host_cpu_load_info load{};
    mach_msg_type_number_t count = HOST_CPU_LOAD_INFO_COUNT;
    const kern_return_t result =
        host_statistics(state.host_port, HOST_CPU_LOAD_INFO, reinterpret_cast<host_info_t>(&load), &count);
    if (result != KERN_SUCCESS) {
        libtop_p_print("Error in host_statistics(): %s", mach_error_string(result));
        return 1;
    }
    // a_ticks is a reference to an array, so sizeof gives the full 16 bytes and not the size of a
    // pointer. It is written only on success, so a failed call leaves the former ticks in place.
    std::memcpy(a_ticks, load.cpu_ticks, sizeof a_ticks);
    return 0;
}

int libtop_p_loadavg_update() {
    int mib[] = {CTL_VM, VM_LOADAVG};
    loadavg averages{};
    size_t size = sizeof averages;
    if (sysctl(mib, 2, &averages, &size, nullptr, 0) != 0) {
        libtop_p_print("%s(): Error in sysctl(): %s", "libtop_p_loadavg_update", std::strerror(errno));
        return 1;
    }
    for (int i = 0; i < 3; i++) {
        // The kernel gives fixed-point numbers scaled by fscale: with fscale 2048, an ldavg of
        // 3072 is a load of 1.5. Both sides become float first, as an integer division would drop
        // the fraction.
        tsamp.load_avg[i] = float(averages.ldavg[i]) / float(averages.fscale);
    }
    return 0;
}

// This process's regions in the shared-library range.
void libtop_p_fw_sample() {
    // The walk goes upward from region to region. Each call moves address to the region found at
    // or after it and sets size, so address must be checked against the end of the range after the
    // call as well.
    vm_address_t address = kSharedLibraryStart;
    // True while the walk is in a run of executable shared regions, which counts as one library.
    // Executable, executable, other, executable thus gives a count of 2.
    bool inRun = false;
    for (;;) {
        vm_region_submap_info_64 info{};
        vm_size_t size = 0;
        // Set afresh for each region, because the call writes the depth it reached back into this
        // variable.
        natural_t depth = 1;
        mach_msg_type_number_t count = VM_REGION_SUBMAP_INFO_COUNT_64;
        if (vm_region_recurse_64(mach_task_self(), &address, &size, &depth,
                                 reinterpret_cast<vm_region_recurse_info_t>(&info), &count) != KERN_SUCCESS ||
            address > kSharedLibraryEnd) {
            break;
        }
        const uint32_t resident = info.pages_resident * tsamp.page_size;
        const bool shared = info.share_mode == SM_SHARED || info.share_mode == SM_COW;
        // Regions in the text range count only when shared or copy-on-write; above it, truly
        // shared ones count as well. Regions of another kind add to the virtual size alone and do
        // not end a run.
        if (address <= kSharedLibraryTextEnd && shared) {
            if ((info.max_protection & VM_PROT_EXECUTE) != 0) {
                tsamp.shared_lib_code += resident;
                tsamp.shared_lib_count += inRun ? 0 : 1;
                inRun = true;
            } else {
                tsamp.shared_lib_other += resident;
                inRun = false;
            }
        } else if (address > kSharedLibraryTextEnd && (shared || info.share_mode == SM_TRUESHARED)) {
            tsamp.shared_lib_data += resident;
        }
        tsamp.shared_lib_vsize += size;
        // The first test catches a sum that wraps round or a size of 0, either of which would keep
        // the walk from moving on.
        if (address + size <= address || address + size > kSharedLibraryEnd) {
            break;
        }
        address += size;
    }
}

int libtop_p_vm_update() {
    // Saved before the new figures are read, so that prev and current are one sample apart.
    tsamp.prev_vm_stats = tsamp.vm_stats;
    vm_statistics statistics{};
    mach_msg_type_number_t count = HOST_VM_INFO_COUNT;
    const kern_return_t result =
        host_statistics(state.host_port, HOST_VM_INFO, reinterpret_cast<host_info_t>(&statistics), &count);
    if (result != KERN_SUCCESS) {
        libtop_p_print("Error in host_statistics(): %s", mach_error_string(result));
        return 1;
    }
    static_assert(sizeof statistics == sizeof tsamp.vm_stats);
    std::memcpy(&tsamp.vm_stats, &statistics, sizeof statistics);
    // The first sample has no predecessor; with all three equal, differences against begin and
    // prev come out as 0.
    if (tsamp.seq == 1) {
        tsamp.begin_vm_stats = tsamp.prev_vm_stats = tsamp.vm_stats;
    }
    int64_t pages = 0;
    uintptr_t data = 0;
    // The count is taken once and bounds the loop, one dch_get_iterate call for each item. That
    // call does not resize the table, and with at least one item left to visit its result needs no
    // test.
    for (uint32_t i = dch_count(state.oinfo_hash); i > 0; i--) {
        dch_get_iterate(state.oinfo_hash, nullptr, &data);
        const auto *record = reinterpret_cast<const ObjectInfo *>(data);
        if (record->share_mode == SM_SHARED || record->share_mode == SM_COW) {
            // Read as signed, so a page count that has gone below zero subtracts a little instead
            // of adding billions: 0xFFFFFFFF counts as -1.
            pages += int32_t(record->resident_pages);
        }
    }
    tsamp.shared_resident = uint64_t(pages) * tsamp.page_size;
    return 0;
}

// Starts a sample's triple: prev takes the current value, which starts again at 0.
void libtop_p_restart(uint64_t &a_current, uint64_t &a_prev) {
    a_prev = a_current;
    a_current = 0;
}

// At the first sample the begin and prev values are the current ones.
void libtop_p_first(uint64_t a_current, uint64_t &a_begin, uint64_t &a_prev) {
    // Counters may already be high when sampling starts: at 9000 packets, begin and prev become
    // 9000 as well, so the first difference is 0 and not 9000.
    if (tsamp.seq == 1) {
        a_begin = a_prev = a_current;
    }
}

// Sums the counters of /proc/net/dev over interfaces not beginning with "lo".
void libtop_p_networks_update() {
    // The four totals are built up anew from the interface lines, so they must start at 0 or each
    // sample would add to the last one.
    libtop_p_restart(tsamp.net_packets_in, tsamp.prev_net_packets_in);
    libtop_p_restart(tsamp.net_packets_out, tsamp.prev_net_packets_out);
    libtop_p_restart(tsamp.net_bytes_in, tsamp.prev_net_bytes_in);
    libtop_p_restart(tsamp.net_bytes_out, tsamp.prev_net_bytes_out);
    std::string table;
    platform::bsd::readSystemDescriptor(state.interfaces, table);
    std::string_view rest = table;
    while (!rest.empty()) {
        // A last line without a newline makes find return npos, which the minimum turns into the
        // end of the text. The prefix removed below is clamped likewise: for 3 characters left,
        // end + 1 is 4 but only 3 can go.
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const size_t colon = line.find(':');
        const size_t start = line.find_first_not_of(' ');
        // The heading lines of the table have no colon and drop out here, as do lines with nothing
        // but blanks before the colon.
        if (colon == std::string_view::npos || start >= colon || line.substr(start, 2) == "lo") {
            continue;
        }
        // Received bytes and packets, six more, then sent bytes and packets.
        const std::vector<uint64_t> counters = platform::bsd::numbersAfterKey(line.substr(colon + 1), "");
        // Index 9 is the highest one read, so a shorter line is left out whole rather than counted
        // in part.
        if (counters.size() >= 10) {
            tsamp.net_bytes_in += counters[0];
            tsamp.net_packets_in += counters[1];
            tsamp.net_bytes_out += counters[8];
            tsamp.net_packets_out += counters[9];
        }
    }
    // Must follow the loop, since it copies the finished sums into begin and prev.
    libtop_p_first(tsamp.net_packets_in, tsamp.begin_net_packets_in, tsamp.prev_net_packets_in);
    libtop_p_first(tsamp.net_packets_out, tsamp.begin_net_packets_out, tsamp.prev_net_packets_out);
    libtop_p_first(tsamp.net_bytes_in, tsamp.begin_net_bytes_in, tsamp.prev_net_bytes_in);
    libtop_p_first(tsamp.net_bytes_out, tsamp.begin_net_bytes_out, tsamp.prev_net_bytes_out);
}

CFStringRef libtop_p_string(const char *a_text) {
    // The caller owns the string and must release it.
    return CFStringCreateWithCString(nullptr, a_text, kCFStringEncodingUTF8);
}

// Adds the number under a_key of a_dictionary, when there is one.
void libtop_p_add_number(CFDictionaryRef a_dictionary, const char *a_key, uint64_t &a_sum) {
    CFStringRef key = libtop_p_string(a_key);
    // The dictionary keeps ownership of the number, so only the key is released here.
    const auto *number = static_cast<CFNumberRef>(CFDictionaryGetValue(a_dictionary, key));
    CFRelease(key);
    int64_t value = 0;
    // A missing key, or a value that does not convert to 64 bits, leaves the sum as it was.
    if (number != nullptr && CFNumberGetValue(number, kCFNumberSInt64Type, &value)) {
        a_sum += uint64_t(value);
    }
}

int libtop_p_disk_add(io_registry_entry_t a_service) {
    CFMutableDictionaryRef properties = nullptr;
    if (IORegistryEntryCreateCFProperties(a_service, &properties, nullptr, 0) != KERN_SUCCESS) {
        libtop_p_print("Error in IORegistryEntryCreateCFProperties()");
        return 1;
    }
    CFStringRef key = libtop_p_string("Statistics");
    const auto *statistics = static_cast<CFDictionaryRef>(CFDictionaryGetValue(properties, key));
    CFRelease(key);
    // A driver without statistics adds nothing and is no failure. The inner dictionary belongs to
    // properties, so its numbers must be read before properties is released.
    if (statistics != nullptr) {
        libtop_p_add_number(statistics, "Operations (Read)", tsamp.disk_reads);
        libtop_p_add_number(statistics, "Bytes (Read)", tsamp.disk_bytes_read);
        libtop_p_add_number(statistics, "Operations (Write)", tsamp.disk_writes);
        libtop_p_add_number(statistics, "Bytes (Write)", tsamp.disk_bytes_written);
    }
    CFRelease(properties);
    return 0;
}

int libtop_p_disks_update() {
    io_iterator_t services = 0;
    // IOServiceGetMatchingServices consumes the matching dictionary, so it is not released here,
    // not even on failure.
    if (IOServiceGetMatchingServices(state.master_port, IOServiceMatching("IOBlockStorageDriver"), &services) !=
        KERN_SUCCESS) {
        libtop_p_print("Error in IOServiceGetMatchingServices()");
        return 1;
    }
    // Restarted only once the drivers could be looked up, so a failed lookup leaves the disk
    // totals and their prev values alone.
    libtop_p_restart(tsamp.disk_reads, tsamp.prev_disk_reads);
    libtop_p_restart(tsamp.disk_writes, tsamp.prev_disk_writes);
    libtop_p_restart(tsamp.disk_bytes_read, tsamp.prev_disk_bytes_read);
    libtop_p_restart(tsamp.disk_bytes_written, tsamp.prev_disk_bytes_written);
    int result = 0;
    while (const io_object_t service = IOIteratorNext(services)) {
        // After a failure the loop goes on without reading, because each remaining service must
        // still be taken from the iterator and released.
        result = result == 0 ? libtop_p_disk_add(service) : result;
        IOObjectRelease(service);
    }
    IOObjectRelease(services);
    if (result != 0) {
        return 1;
    }
    libtop_p_first(tsamp.disk_reads, tsamp.begin_disk_reads, tsamp.prev_disk_reads);
    libtop_p_first(tsamp.disk_writes, tsamp.begin_disk_writes, tsamp.prev_disk_writes);
    libtop_p_first(tsamp.disk_bytes_read, tsamp.begin_disk_bytes_read, tsamp.prev_disk_bytes_read);
    libtop_p_first(tsamp.disk_bytes_written, tsamp.begin_disk_bytes_written, tsamp.prev_disk_bytes_written);
    return 0;
}

// Gives back what libtop_init acquires: the tables, the argument buffer and
// the interface source.
void libtop_p_release() {
    libtop_p_tables_delete();
    // This also runs after an init that stopped halfway, so the buffer may be null, which release
    // ignores, and the descriptor may still be -1. Both are reset afterwards so that a second call
    // does not give them back twice.
    release(state.arg);
    state.arg = nullptr;
    if (state.interfaces >= 0) {
        close(state.interfaces);
        state.interfaces = -1;
    }
}

int libtop_p_init() {
    state.host_port = mach_host_self();
    vm_size_t pageSize = 0;
    host_page_size(state.host_port, &pageSize);
    tsamp.page_size = uint32_t(pageSize);
    // From here on a failing step simply returns 1; libtop_init then gives back what was acquired
    // so far.
    if (libtop_p_tables_new() != 0) {
        return 1;
    }
    int mib[] = {CTL_KERN, KERN_ARGMAX};
    size_t size = sizeof state.argmax;
    if (sysctl(mib, 2, &state.argmax, &size, nullptr, 0) != 0) {
        libtop_p_print("%s(): Error in sysctl(): %s", "libtop_init", std::strerror(errno));
        return 1;
    }
    // Sized by the kernel's own limit on a process's arguments, which is why the limit is asked
    // for first.
    state.arg = static_cast<char *>(allocate(size_t(state.argmax)));
    if (state.arg == nullptr) {
        return 1;
    }
    state.interfaces = platform::bsd::openSystemFile("/proc/net/dev");
    if (state.interfaces < 0) {
        libtop_p_print("Error in kvm_openfiles(): %s", std::strerror(errno));
        return 1;
    }
    if (IOMasterPort(bootstrap_port, &state.master_port) != KERN_SUCCESS) {
        libtop_p_print("Error in IOMasterPort()");
        return 1;
    }
    if (libtop_p_cpu_ticks(tsamp.begin_cpu_ticks) != 0) {
        return 1;
    }
    // begin, prev and current start out equal, so the first sample's tick difference covers the
    // time since libtop_init.
    std::memcpy(tsamp.prev_cpu_ticks, tsamp.begin_cpu_ticks, sizeof tsamp.prev_cpu_ticks);
    std::memcpy(tsamp.cpu_ticks, tsamp.begin_cpu_ticks, sizeof tsamp.cpu_ticks);
    tsamp.begin_time = tsamp.time = tsamp.prev_time = timeOfDay();
    return 0;
}

int libtop_p_sample(int a_reg, int a_fw) {
    // Raised before the other steps, because they recognise the first sample by seq being 1.
    tsamp.seq++;
    // The order and the iteration position belong to the previous sample and are dropped before
    // the process records change.
    state.sorted = false;
    state.piter = nullptr;
    std::memset(tsamp.state_counts, 0, sizeof tsamp.state_counts);
    // The first sample keeps the time set by libtop_p_init, so its time and prev_time are equal.
    if (tsamp.seq != 1) {
        tsamp.prev_time = tsamp.time;
        tsamp.time = timeOfDay();
    }
    // The steps run in order and the first failure ends the sample; figures already updated by
    // then stay in tsamp.
    if (libtop_p_proc_table_read(a_reg) != 0 || libtop_p_loadavg_update() != 0) {
        return 1;
    }
    // The copy must come before the new reading, which overwrites cpu_ticks.
    std::memcpy(tsamp.prev_cpu_ticks, tsamp.cpu_ticks, sizeof tsamp.prev_cpu_ticks);
    if (libtop_p_cpu_ticks(tsamp.cpu_ticks) != 0) {
        return 1;
    }
    // Cleared even when a_fw is 0, so that these four figures read as 0 instead of keeping those
    // of an earlier sample.
    tsamp.shared_lib_count = tsamp.shared_lib_code = tsamp.shared_lib_data = tsamp.shared_lib_other = 0;
    if (a_fw != 0) {
        libtop_p_fw_sample();
    }
    if (libtop_p_vm_update() != 0) {
        return 1;
    }
    libtop_p_networks_update();
    return libtop_p_disks_update();
}

} // namespace

} // namespace tessik::libtop

using namespace tessik::libtop;

extern "C" {

int libtop_init(libtop_print_t *a_print, void *a_user_data) {
    // Set outside the guarded step and before it, since the step may already report a failure
    // through the printer.
    state.print = a_print != nullptr ? a_print : libtop_p_print_discard;
    state.user_data = a_print != nullptr ? a_user_data : nullptr;
    // This also puts seq back to 0, so the first sample after each libtop_init sets the begin
    // values again.
    std::memset(&tsamp, 0, sizeof tsamp);
    const int result = libtop_p_guarded(libtop_p_init);
    if (result != 0) {
        // A failed start cleans up after itself, so the caller has nothing to end with
        // libtop_fini.
        libtop_p_release();
    }
    return result;
}

void libtop_fini(void) { libtop_p_release(); }

int libtop_sample(int a_reg, int a_fw) {
    return libtop_p_guarded([a_reg, a_fw] { return libtop_p_sample(a_reg, a_fw); });
}

const libtop_tsamp_t *libtop_tsamp(void) { return &tsamp; }

} // extern "C"
