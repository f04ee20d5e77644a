// The Mach port calls of the host's kernel interface, as far as a caller
// needs a port of its own: a name with a receive right in the calling task,
// allocated and destroyed.
//
// Linux has no Mach ports; a name here is a number unique among the live
// names of the process (never MACH_PORT_NULL), recorded until it is
// destroyed. Nothing is ever sent to it: services that take a reply port
// (platform/toolbox/AppleEvents.h) answer on their own connection. Any
// thread may call these.
#pragma once

#include "platform/cf/CFBase.h"

typedef UInt32 mach_port_t;
typedef mach_port_t mach_port_name_t;
typedef mach_port_t ipc_space_t;
typedef UInt32 mach_port_right_t;
typedef int kern_return_t;

enum : kern_return_t {
    KERN_SUCCESS = 0,
    KERN_INVALID_ARGUMENT = 4,
    KERN_INVALID_NAME = 15,
    KERN_INVALID_VALUE = 18,
};

enum : mach_port_right_t { MACH_PORT_RIGHT_RECEIVE = 1 };

enum : mach_port_t { MACH_PORT_NULL = 0 };

// The calling task's own name space.
ipc_space_t mach_task_self();
// A new name with a receive right. KERN_INVALID_ARGUMENT for another task
// or a null name; KERN_INVALID_VALUE for any other right.
kern_return_t mach_port_allocate(ipc_space_t task, mach_port_right_t right, mach_port_name_t *name);
// Forgets a live name; KERN_INVALID_NAME for a name that is not live.
kern_return_t mach_port_destroy(ipc_space_t task, mach_port_name_t name);
