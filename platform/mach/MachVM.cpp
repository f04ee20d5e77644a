/*
 * Hands out zeroed memory that it remembers by address, and describes the memory regions of a
 * task. A block from allocateRegion stays in one locked set until vm_deallocate takes it out and
 * frees it. The region calls check what is their own, then share describeRegion, which resolves
 * the task name, gets the parsed mappings, picks one by address and lets a callback fill the
 * flavour's record. No position is kept between calls: a caller walks the address space by passing
 * *address + *size back in.
 */
#include "platform/mach/MachVM.h"

#include "platform/mach/internal/PortNames.h"
#include "platform/mach/internal/TaskSnapshot.h"
#include "platform/mach/internal/VMRegions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace platform::mach {

namespace {

// Never destroyed, so that regions given back while the process exits find it.
struct LiveRegions {
    std::mutex lock;
    std::unordered_set<void *> live;
};

LiveRegions &liveRegions() {
    static LiveRegions *const shared = new LiveRegions;
    return *shared;
}

} // namespace

// A size of 0 and a failed calloc both give null and leave no record; vm_deallocate takes that
// null as nothing to do.
void *allocateRegion(size_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    void *region = std::calloc(1, bytes);
    if (region != nullptr) {
        std::lock_guard<std::mutex> guard(liveRegions().lock);
        liveRegions().live.insert(region);
    }
    return region;
}

} // namespace platform::mach

kern_return_t vm_deallocate(vm_map_t target, vm_address_t address, vm_size_t size) {
    if (target != platform::mach::kTaskSelf) {
        return KERN_INVALID_ARGUMENT;
    }
    // size is not used beyond this test: any other value frees the whole block, while 0 leaves a
    // live block live.
    if (address == 0 || size == 0) {
        return KERN_SUCCESS;
    }
    void *region = reinterpret_cast<void *>(address);
    {
        platform::mach::LiveRegions &live = platform::mach::liveRegions();
        std::lock_guard<std::mutex> guard(live.lock);
        // The record goes before the memory does. Were the block freed first, another thread's
        // allocateRegion could get the same address, and this erase would then drop the record of
        // that new block.
        if (live.live.erase(region) == 0) {
            return KERN_INVALID_ADDRESS;
        }
    }
    std::free(region);
    return KERN_SUCCESS;
}

namespace {

using platform::mach::MappedRegion;

// The order of the tests matters: an 's' mapping without resident pages is SM_EMPTY, not
// SM_SHARED. A private mapping with 10 resident pages is SM_COW if 3 of them are shared and
// SM_PRIVATE if none is.
unsigned char shareModeOf(const MappedRegion &region) {
    if (region.residentPages == 0) {
        return SM_EMPTY;
    }
    if (region.shared) {
        return SM_SHARED;
    }
    return region.sharedPages > 0 ? SM_COW : SM_PRIVATE;
}

// The bits combine: r-x gives 1 | 4 = 5, and no permission at all gives VM_PROT_NONE.
vm_prot_t protectionOf(const MappedRegion &region) {
    return (region.readable ? VM_PROT_READ : 0) | (region.writable ? VM_PROT_WRITE : 0) |
           (region.executable ? VM_PROT_EXECUTE : 0);
}

// Finds the task's first region that ends above *address, checks the
// arguments and hands the region to fill, which writes the flavour's record.
template <typename Info, typename Fill>
kern_return_t describeRegion(vm_map_t task, vm_address_t *address, vm_size_t *size, integer_t *info,
                             mach_msg_type_number_t *count, mach_port_t *object_name, mach_msg_type_number_t needed,
                             Fill fill) {
    if (object_name != nullptr) {
        *object_name = MACH_PORT_NULL;
    }
    const std::optional<platform::mach::PortEntry> entry = platform::mach::findPortName(task);
    if (!entry || entry->kind != platform::mach::PortKind::task || address == nullptr || size == nullptr ||
        info == nullptr || count == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    // On this failure *count, *address, *size and info are left as they were.
    if (*count < needed) {
        return KERN_FAILURE;
    }
    // The pointer held here keeps the vector alive while found points into it. A task without a
    // snapshot is read afresh, so its mappings can change between the calls of one walk.
    const platform::mach::Regions regions = platform::mach::regionsOf(*entry);
    if (regions == nullptr) {
        return KERN_INVALID_ADDRESS;
    }
    // Needs the regions in ascending address order, as smaps lists them. The end is exclusive:
    // with 0x1000-0x3000 and 0x5000-0x6000, address 0x2000 finds the first and moves back to
    // 0x1000, 0x3000 finds the second, and 0x6000 finds none.
    const auto found = std::upper_bound(regions->begin(), regions->end(), *address,
                                        [](vm_address_t at, const MappedRegion &region) { return at < region.end; });
    if (found == regions->end()) {
        return KERN_INVALID_ADDRESS;
    }
    // Zeroed, so fields that fill leaves out, such as inheritance and user_wired_count, read as 0.
    Info record{};
    fill(*found, record);
    // Copied as bytes, since an array of integer_t need not be aligned for the record's wider
    // fields.
    std::memcpy(info, &record, sizeof record);
    *count = needed;
    *address = found->start;
    *size = found->end - found->start;
    return KERN_SUCCESS;
}

} // namespace

kern_return_t vm_region(vm_map_t task, vm_address_t *address, vm_size_t *size, vm_region_flavor_t flavor,
                        vm_region_info_t info, mach_msg_type_number_t *count, mach_port_t *object_name) {
    if (flavor != VM_REGION_TOP_INFO) {
        return KERN_INVALID_ARGUMENT;
    }
    return describeRegion<vm_region_top_info>(task, address, size, info, count, object_name, VM_REGION_TOP_INFO_COUNT,
                                              [](const MappedRegion &region, vm_region_top_info &top) {
                                                  top.obj_id = region.object;
                                                  top.ref_count = region.sharedPages > 0 ? 2 : 1;
                                                  top.private_pages_resident = region.privatePages;
                                                  top.shared_pages_resident = region.sharedPages;
                                                  top.share_mode = shareModeOf(region);
                                              });
}

kern_return_t vm_region_64(vm_map_t task, vm_address_t *address, vm_size_t *size, vm_region_flavor_t flavor,
                           vm_region_info_t info, mach_msg_type_number_t *count, mach_port_t *object_name) {
    if (flavor != VM_REGION_BASIC_INFO_64) {
        return KERN_INVALID_ARGUMENT;
    }
    return describeRegion<vm_region_basic_info_64>(task, address, size, info, count, object_name,
                                                   VM_REGION_BASIC_INFO_COUNT_64,
                                                   [](const MappedRegion &region, vm_region_basic_info_64 &basic) {
                                                       basic.protection = protectionOf(region);
                                                       // A region carries one set of permissions, so the
                                                       // maximum repeats the current one.
                                                       basic.max_protection = basic.protection;
                                                       // Set for an 's' mapping alone; a private mapping
                                                       // with shared pages stays 0.
                                                       basic.shared = region.shared ? 1 : 0;
                                                       basic.offset = region.offset;
                                                   });
}

kern_return_t vm_region_recurse_64(vm_map_t task, vm_address_t *address, vm_size_t *size, natural_t *depth,
                                   vm_region_recurse_info_t info, mach_msg_type_number_t *count) {
    // Checked here because describeRegion does not see depth; *depth becomes 0 even when the
    // lookup then fails.
    if (depth == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    *depth = 0;
    return describeRegion<vm_region_submap_info_64>(task, address, size, info, count, nullptr,
                                                    VM_REGION_SUBMAP_INFO_COUNT_64,
                                                    [](const MappedRegion &region, vm_region_submap_info_64 &submap) {
                                                        submap.protection = protectionOf(region);
                                                        submap.max_protection = submap.protection;
                                                        submap.offset = region.offset;
                                                        submap.pages_resident = region.residentPages;
                                                        submap.ref_count = region.sharedPages > 0 ? 2 : 1;
                                                        submap.share_mode = shareModeOf(region);
                                                        submap.object_id = region.object;
                                                    });
}
