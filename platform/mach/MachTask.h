// The Mach task and thread calls that callers need, answered from a
// process's /proc entries (platform/bsd/SystemFiles.h): its id, its basic
// and event figures, its threads and their states, and the names of its
// port space (its open descriptors).
//
// A task is mach_task_self() (this process), a name from task_for_pid
// (MachPort.h) or one of a task list (MachHost.h). A task list's tasks and
// their threads answer from one reading of each file of the process. Thread
// names are new names of the one port table, given back with
// mach_port_deallocate; returned lists are the caller's memory, given back
// with vm_deallocate (MachVM.h).
//
// A process that has ended fails every call with KERN_FAILURE, a zombie's
// task_threads too; a figure that the caller may not read (EACCES) is 0.
// KERN_INVALID_ARGUMENT for a name of the wrong kind, a null argument or
// another flavour; KERN_FAILURE for too small a count. Any thread may call
// these.
#pragma once

#include "platform/mach/MachPort.h"

typedef natural_t task_flavor_t;
typedef natural_t thread_flavor_t;
typedef integer_t *task_info_t;
typedef integer_t *thread_info_t;
typedef thread_act_t *thread_act_array_t;
typedef mach_port_name_t *mach_port_name_array_t;
typedef natural_t mach_port_type_t;
typedef mach_port_type_t *mach_port_type_array_t;
typedef int policy_t;

struct time_value_t {
    integer_t seconds;
    integer_t microseconds;
};

enum : task_flavor_t { TASK_EVENTS_INFO = 2, TASK_BASIC_INFO = 4 };
enum : thread_flavor_t { THREAD_BASIC_INFO = 3 };

// Sizes in bytes. The times are those of threads that have ended: the
// process's time less that of its live threads (thread_info).
struct task_basic_info {
    integer_t suspend_count;
    vm_size_t virtual_size;
    vm_size_t resident_size;
    time_value_t user_time;
    time_value_t system_time;
    policy_t policy;
};

// faults are minor and major faults, pageins major faults, syscalls_unix
// read and write calls, csw voluntary and involuntary context switches;
// the others are 0.
struct task_events_info {
    integer_t faults;
    integer_t pageins;
    integer_t cow_faults;
    integer_t messages_sent;
    integer_t messages_received;
    integer_t syscalls_mach;
    integer_t syscalls_unix;
    integer_t csw;
};

enum : integer_t {
    TH_STATE_RUNNING = 1,
    TH_STATE_STOPPED = 2,
    TH_STATE_WAITING = 3,
    TH_STATE_UNINTERRUPTIBLE = 4,
    TH_STATE_HALTED = 5,
};

enum : integer_t { TH_FLAGS_IDLE = 2 };

// run_state from the thread's state letter: R running; S and I waiting,
// with sleep_time 0 and 1; D uninterruptible; T and t stopped; Z and X
// halted.
struct thread_basic_info {
    time_value_t user_time;
    time_value_t system_time;
    integer_t cpu_usage;
    policy_t policy;
    integer_t run_state;
    integer_t flags;
    integer_t suspend_count;
    integer_t sleep_time;
};

enum : mach_msg_type_number_t {
    TASK_BASIC_INFO_COUNT = sizeof(task_basic_info) / sizeof(natural_t),
    TASK_EVENTS_INFO_COUNT = sizeof(task_events_info) / sizeof(natural_t),
    THREAD_BASIC_INFO_COUNT = sizeof(thread_basic_info) / sizeof(natural_t),
};

kern_return_t pid_for_task(mach_port_name_t task, int *pid);
// info holds *count words; *count is set to the flavour's count.
kern_return_t task_info(task_t task, task_flavor_t flavor, task_info_t info, mach_msg_type_number_t *count);
// The threads in ascending thread id order.
kern_return_t task_threads(task_t task, thread_act_array_t *threads, mach_msg_type_number_t *count);
kern_return_t thread_info(thread_act_t thread, thread_flavor_t flavor, thread_info_t info,
                          mach_msg_type_number_t *count);
// One name per open descriptor of the process, numbered from 1; types all 0.
kern_return_t mach_port_names(ipc_space_t task, mach_port_name_array_t *names, mach_msg_type_number_t *namesCount,
                              mach_port_type_array_t *types, mach_msg_type_number_t *typesCount);
