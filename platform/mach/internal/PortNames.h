// The one table of port names of the process: every name the Mach
// stand-in hands out, whatever kind of port it stands for, and what each
// keeps. The calling task's own name (mach_task_self) and the host's
// (mach_host_self) are fixed and never in the table.
#pragma once

#include "platform/mach/MachPort.h"

#include <memory>
#include <optional>
#include <sys/types.h>

namespace platform::mach {

class TaskSnapshot;

constexpr mach_port_name_t kTaskSelf = 0x103;
constexpr mach_port_name_t kHostSelf = 0x203;

enum class PortKind { receive, task, thread, processorSetName, processorSet };

struct PortEntry {
    PortKind kind = PortKind::receive;
    pid_t pid = 0;    // task, thread
    pid_t thread = 0; // thread
    // The pidfd of a task from task_for_pid (closed with the name), or -1.
    int descriptor = -1;
    // A task of a task list and its threads: the process as read once.
    std::shared_ptr<TaskSnapshot> snapshot;
};

mach_port_name_t addPortName(PortEntry entry);
// Forgets a live name and closes its descriptor; KERN_INVALID_NAME for a
// name that is not live.
kern_return_t removePortName(mach_port_name_t name);
// What a live name stands for (kTaskSelf is this process's task).
std::optional<PortEntry> findPortName(mach_port_name_t name);
// A close-on-exec copy of a live task's pidfd, or -1 with errno EINVAL.
int copyTaskDescriptor(mach_port_name_t name);

} // namespace platform::mach
