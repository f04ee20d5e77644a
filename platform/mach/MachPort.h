// The Mach port calls of the host's kernel interface that callers need: a
// name with a receive right in the calling task, the task port of another
// process, and giving any name back; and the kernel interface's common types.
//
// Linux has no Mach ports. Every name here comes from one table of the
// process: a number unique among its live names, whatever kind of port it
// stands for (never MACH_PORT_NULL), recorded until it is given back.
// Nothing is ever sent to a port: services that take a reply port
// (platform/toolbox/AppleEvents.h) answer on their own connection. A task
// name keeps a pidfd of its process (pidfd_open), which polls readable once
// the process has ended; giving the name back closes it. The host's calls
// (MachHost.h) name processor sets, tasks and threads from the same table.
// Any thread may call these.
#pragma once

#include "platform/cf/CFBase.h"

#include <cstdint>

typedef UInt32 mach_port_t;
typedef mach_port_t mach_port_name_t;
typedef mach_port_t ipc_space_t;
typedef UInt32 mach_port_right_t;
typedef int kern_return_t;
typedef uint32_t natural_t;
typedef int32_t integer_t;
typedef natural_t mach_msg_type_number_t;
typedef int boolean_t;
typedef uintptr_t vm_address_t;
typedef uintptr_t vm_offset_t;
typedef uintptr_t vm_size_t;
typedef mach_port_t vm_map_t;
typedef mach_port_t host_t;
typedef mach_port_t task_t;
typedef mach_port_t thread_act_t;
typedef mach_port_t processor_set_t;
typedef mach_port_t processor_set_name_t;

enum : kern_return_t {
    KERN_SUCCESS = 0,
    KERN_INVALID_ADDRESS = 1,
    KERN_INVALID_ARGUMENT = 4,
    KERN_FAILURE = 5,
    KERN_RESOURCE_SHORTAGE = 6,
    KERN_INVALID_NAME = 15,
    KERN_INVALID_VALUE = 18,
};

enum : mach_port_right_t { MACH_PORT_RIGHT_RECEIVE = 1 };

enum : mach_port_t { MACH_PORT_NULL = 0 };

// The name of the task's bootstrap server (the device registry takes it).
extern mach_port_t bootstrap_port;

// The calling task's own name space (also its task port; its process is
// getpid()).
ipc_space_t mach_task_self();
// A new name with a receive right. KERN_INVALID_ARGUMENT for another task
// or a null name; KERN_INVALID_VALUE for any other right.
kern_return_t mach_port_allocate(ipc_space_t task, mach_port_right_t right, mach_port_name_t *name);
// Forgets a live name of any kind, closing what it keeps; KERN_INVALID_NAME
// for a name that is not live, KERN_INVALID_ARGUMENT for another task.
kern_return_t mach_port_destroy(ipc_space_t task, mach_port_name_t name);
// Gives back a live name of any kind, as mach_port_destroy does.
kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name);

// A new task name for the process pid. KERN_FAILURE for a pid of 0 or
// below, a process that does not exist or that the caller has no right to
// signal (kill(pid, 0) fails), or when no pidfd can be opened;
// KERN_INVALID_ARGUMENT for a target other than mach_task_self() or a null
// name.
kern_return_t task_for_pid(mach_port_name_t target, int pid, mach_port_name_t *task);

// The stand-in's own call, not one of the platform: a new descriptor
// (close-on-exec, the caller's to close) on the pidfd behind a live task
// name, so the caller can wait for the process to end however long the name
// lives. -1 with errno EINVAL for a name that is no live task name, or the
// errno of dup.
int mach_port_copy_task_descriptor(mach_port_name_t task);

// A short text for a result of these calls ("unknown error" for others).
const char *mach_error_string(kern_return_t result);
