/*
 * Gives out and takes back port names in the process-wide table, and makes task names for other
 * processes. The calls check that the target is the calling task, then leave storing and removing
 * to the table. No right is modelled beyond the check in mach_port_allocate.
 */
#include "platform/mach/MachPort.h"

#include "platform/mach/internal/PortNames.h"

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using platform::mach::kTaskSelf;

// glibc's own wrapper is declared without C linkage for C++.
int openProcessDescriptor(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

} // namespace

mach_port_t bootstrap_port = 0x303;

ipc_space_t mach_task_self() { return kTaskSelf; }

kern_return_t mach_port_allocate(ipc_space_t task, mach_port_right_t right, mach_port_name_t *name) {
    if (task != kTaskSelf || name == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    if (right != MACH_PORT_RIGHT_RECEIVE) {
        return KERN_INVALID_VALUE;
    }
    *name = platform::mach::addPortName(platform::mach::PortEntry{});
    return KERN_SUCCESS;
}

kern_return_t mach_port_destroy(ipc_space_t task, mach_port_name_t name) {
    if (task != kTaskSelf) {
        return KERN_INVALID_ARGUMENT;
    }
    return platform::mach::removePortName(name);
}

kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name) { return mach_port_destroy(task, name); }

kern_return_t task_for_pid(mach_port_name_t target, int pid, mach_port_name_t *task) {
    if (target != kTaskSelf || task == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    // Signal 0 delivers nothing and only tests that the process exists and may be signalled.
    // Values of 0 and below are refused first, since kill would take them as process groups.
    if (pid <= 0 || kill(pid, 0) != 0) {
        return KERN_FAILURE;
    }
    const int descriptor = openProcessDescriptor(pid);
    if (descriptor < 0) {
        return KERN_FAILURE;
    }
    platform::mach::PortEntry entry;
    entry.kind = platform::mach::PortKind::task;
    entry.pid = pid;
    // From here the descriptor belongs to the table entry, which is why nothing closes it in this
    // function. It keeps referring to the same process even if the pid is used again later.
    entry.descriptor = descriptor;
    *task = platform::mach::addPortName(std::move(entry));
    return KERN_SUCCESS;
}

int mach_port_copy_task_descriptor(mach_port_name_t task) { return platform::mach::copyTaskDescriptor(task); }

const char *mach_error_string(kern_return_t result) {
    switch (result) {
    case KERN_SUCCESS:
        return "success";
    case KERN_INVALID_ADDRESS:
        return "invalid address";
    case KERN_INVALID_ARGUMENT:
        return "invalid argument";
    case KERN_FAILURE:
        return "failure";
    case KERN_RESOURCE_SHORTAGE:
        return "resource shortage";
    case KERN_INVALID_NAME:
        return "invalid name";
    case KERN_INVALID_VALUE:
        return "invalid value";
    default:
        return "unknown error";
    }
}
