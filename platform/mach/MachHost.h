// The Mach host calls that callers need: the page size, the host's processor
// ticks and virtual-memory statistics, and its processor sets with their
// tasks. Figures come from /proc (platform/bsd/SystemFiles.h).
//
// There is one processor set. Its name port and control port, and every task
// of its task list, are new names of the one port table (MachPort.h), each
// given back with mach_port_deallocate; the lists themselves are the
// caller's memory, given back with vm_deallocate (MachVM.h). A task list
// names every numeric entry of /proc, this process included, and each of its
// tasks answers the task calls (MachTask.h) from one reading of each file of
// its process: it shows the process as it was when first asked, so take a
// new list for new figures.
//
// Processors are the possible CPUs (the highest index of
// /sys/devices/system/cpu/possible, plus one), so that an index names the
// same CPU when others go offline. Their ticks come from the "cpuN" lines of
// /proc/stat, mapped as the host's are (0 for a CPU without a line); a
// processor runs when /sys/devices/system/cpu/online lists it.
//
// Results: KERN_INVALID_ARGUMENT for a name of the wrong kind or a null
// argument, KERN_FAILURE when a count is too small or a file cannot be read
// or parsed, KERN_RESOURCE_SHORTAGE when memory runs out. Any thread may
// call these.
#pragma once

#include "platform/mach/MachPort.h"

typedef integer_t *host_info_t;
typedef int host_flavor_t;
typedef processor_set_name_t *processor_set_name_array_t;
typedef task_t *task_array_t;
typedef int processor_flavor_t;
typedef integer_t *processor_info_array_t;

enum : host_flavor_t {
    HOST_VM_INFO = 2,
    HOST_CPU_LOAD_INFO = 3,
};

enum : processor_flavor_t {
    PROCESSOR_BASIC_INFO = 1,
    PROCESSOR_CPU_LOAD_INFO = 2,
};

enum { CPU_STATE_USER = 0, CPU_STATE_SYSTEM = 1, CPU_STATE_IDLE = 2, CPU_STATE_NICE = 3, CPU_STATE_MAX = 4 };

// Ticks of all processors since boot: user; system with interrupt time;
// idle with time waiting for I/O; nice.
struct host_cpu_load_info {
    natural_t cpu_ticks[CPU_STATE_MAX];
};

// One processor's ticks, as the host's.
struct processor_cpu_load_info {
    natural_t cpu_ticks[CPU_STATE_MAX];
};

// slot_num is the processor's index; type and subtype are 0; cpu0 is the
// master.
struct processor_basic_info {
    integer_t cpu_type;
    integer_t cpu_subtype;
    boolean_t running;
    integer_t slot_num;
    boolean_t is_master;
};

// In pages: wired is unevictable, unreclaimable slab, kernel stack and page
// table memory; page-ins are major faults, page-outs pages swapped out,
// faults every page fault. The kernel keeps no other of these figures; they
// are 0.
struct vm_statistics {
    natural_t free_count;
    natural_t active_count;
    natural_t inactive_count;
    natural_t wire_count;
    natural_t zero_fill_count;
    natural_t reactivations;
    natural_t pageins;
    natural_t pageouts;
    natural_t faults;
    natural_t cow_faults;
    natural_t lookups;
    natural_t hits;
};

enum : mach_msg_type_number_t {
    HOST_CPU_LOAD_INFO_COUNT = sizeof(host_cpu_load_info) / sizeof(integer_t),
    HOST_VM_INFO_COUNT = sizeof(vm_statistics) / sizeof(integer_t),
    PROCESSOR_CPU_LOAD_INFO_COUNT = sizeof(processor_cpu_load_info) / sizeof(integer_t),
    PROCESSOR_BASIC_INFO_COUNT = sizeof(processor_basic_info) / sizeof(integer_t),
};

host_t mach_host_self();
kern_return_t host_page_size(host_t host, vm_size_t *size);
// info holds *count words; *count is set to the flavour's count.
kern_return_t host_statistics(host_t host, host_flavor_t flavor, host_info_t info, mach_msg_type_number_t *count);
kern_return_t host_processor_sets(host_t host, processor_set_name_array_t *sets, mach_msg_type_number_t *count);
kern_return_t host_processor_set_priv(host_t host, processor_set_name_t name, processor_set_t *set);
// One record of the flavour per processor in a new array, the caller's
// (given back with vm_deallocate, *infoCount words); *processorCount is the
// number of processors.
kern_return_t host_processor_info(host_t host, processor_flavor_t flavor, natural_t *processorCount,
                                  processor_info_array_t *info, mach_msg_type_number_t *infoCount);
kern_return_t processor_set_tasks(processor_set_t set, task_array_t *tasks, mach_msg_type_number_t *count);
