// Virtual memory: the regions of a task's address space, and memory that
// the kernel interface hands out as the caller's (lists of names,
// per-processor arrays), which the caller gives back with vm_deallocate on
// mach_task_self().
//
// Giving back a null address or a size of 0 does nothing; an address that no
// call handed out (or one already given back) is KERN_INVALID_ADDRESS.
// Any thread may call these.
#pragma once

#include "platform/mach/MachPort.h"

kern_return_t vm_deallocate(vm_map_t target, vm_address_t address, vm_size_t size);

// The regions of a task's address space (MachTask.h names tasks), one per
// mapping of /proc/PID/smaps; none is reserved. Each call describes the
// first region that ends above *address and sets *address and *size to its
// start and size; KERN_INVALID_ADDRESS past the last region, or when the
// mappings cannot be read. object_name, when not null, is set to
// MACH_PORT_NULL.
typedef int vm_region_flavor_t;
typedef integer_t *vm_region_info_t;
typedef integer_t *vm_region_recurse_info_t;
typedef int vm_prot_t;
typedef unsigned int vm_inherit_t;
typedef int vm_behavior_t;
typedef uint64_t memory_object_offset_t;

enum : vm_prot_t { VM_PROT_NONE = 0, VM_PROT_READ = 1, VM_PROT_WRITE = 2, VM_PROT_EXECUTE = 4 };

enum : vm_region_flavor_t { VM_REGION_BASIC_INFO_64 = 10, VM_REGION_TOP_INFO = 12 };

// Share modes: a mapping without resident pages is empty, a shared mapping
// ('s') shared, a private one copy-on-write when some of its pages are
// shared with other mappings, else private.
enum : unsigned char {
    SM_COW = 1,
    SM_PRIVATE = 2,
    SM_EMPTY = 3,
    SM_SHARED = 4,
    SM_TRUESHARED = 5,
    SM_PRIVATE_ALIASED = 6,
    SM_SHARED_ALIASED = 7,
};

// obj_id names the mapped file (device and inode) or, for anonymous memory,
// the mapping's start; ref_count is 1 without shared pages, else 2.
struct vm_region_top_info {
    uintptr_t obj_id;
    natural_t ref_count;
    natural_t private_pages_resident;
    natural_t shared_pages_resident;
    unsigned char share_mode;
};

struct vm_region_basic_info_64 {
    vm_prot_t protection;
    vm_prot_t max_protection;
    vm_inherit_t inheritance;
    boolean_t shared;
    boolean_t reserved;
    memory_object_offset_t offset;
    vm_behavior_t behavior;
    unsigned short user_wired_count;
};

struct vm_region_submap_info_64 {
    vm_prot_t protection;
    vm_prot_t max_protection;
    vm_inherit_t inheritance;
    memory_object_offset_t offset;
    natural_t pages_resident;
    natural_t ref_count;
    unsigned char share_mode;
    boolean_t is_submap;
    uintptr_t object_id;
};

enum : mach_msg_type_number_t {
    VM_REGION_TOP_INFO_COUNT = sizeof(vm_region_top_info) / sizeof(natural_t),
    VM_REGION_BASIC_INFO_COUNT_64 = sizeof(vm_region_basic_info_64) / sizeof(natural_t),
    VM_REGION_SUBMAP_INFO_COUNT_64 = sizeof(vm_region_submap_info_64) / sizeof(natural_t),
};

kern_return_t vm_region(vm_map_t task, vm_address_t *address, vm_size_t *size, vm_region_flavor_t flavor,
                        vm_region_info_t info, mach_msg_type_number_t *count, mach_port_t *object_name);
kern_return_t vm_region_64(vm_map_t task, vm_address_t *address, vm_size_t *size, vm_region_flavor_t flavor,
                           vm_region_info_t info, mach_msg_type_number_t *count, mach_port_t *object_name);
// There are no submaps: *depth is set to 0.
kern_return_t vm_region_recurse_64(vm_map_t task, vm_address_t *address, vm_size_t *size, natural_t *depth,
                                   vm_region_recurse_info_t info, mach_msg_type_number_t *count);
