#include "platform/mach/MachPort.h"

#include <mutex>
#include <set>

namespace {

constexpr ipc_space_t kTaskSelf = 0x103;

struct PortNames {
    std::mutex lock;
    std::set<mach_port_name_t> live;
    mach_port_name_t last = MACH_PORT_NULL;
};

PortNames &portNames() {
    static PortNames shared;
    return shared;
}

} // namespace

ipc_space_t mach_task_self() { return kTaskSelf; }

kern_return_t mach_port_allocate(ipc_space_t task, mach_port_right_t right, mach_port_name_t *name) {
    if (task != kTaskSelf || name == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    if (right != MACH_PORT_RIGHT_RECEIVE) {
        return KERN_INVALID_VALUE;
    }
    PortNames &names = portNames();
    std::lock_guard<std::mutex> guard(names.lock);
    // Skips null and names still live after the counter wraps.
    do {
        ++names.last;
    } while (names.last == MACH_PORT_NULL || names.live.count(names.last) != 0);
    names.live.insert(names.last);
    *name = names.last;
    return KERN_SUCCESS;
}

kern_return_t mach_port_destroy(ipc_space_t task, mach_port_name_t name) {
    if (task != kTaskSelf) {
        return KERN_INVALID_ARGUMENT;
    }
    PortNames &names = portNames();
    std::lock_guard<std::mutex> guard(names.lock);
    return names.live.erase(name) != 0 ? KERN_SUCCESS : KERN_INVALID_NAME;
}
