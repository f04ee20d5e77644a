#include "platform/mach/MachPort.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr ipc_space_t kTaskSelf = 0x103;

// What a live name stands for; descriptor is the pidfd of a task name, -1
// for other kinds.
struct PortEntry {
    int descriptor = -1;
};

class PortNames {
  public:
    static PortNames &shared() {
        static PortNames names;
        return names;
    }

    mach_port_name_t add(PortEntry entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Skips null and names still live after the counter wraps.
        do {
            ++m_last;
        } while (m_last == MACH_PORT_NULL || m_live.count(m_last) != 0);
        m_live.emplace(m_last, entry);
        return m_last;
    }

    kern_return_t remove(mach_port_name_t name) {
        int descriptor = -1;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const auto found = m_live.find(name);
            if (found == m_live.end()) {
                return KERN_INVALID_NAME;
            }
            descriptor = found->second.descriptor;
            m_live.erase(found);
        }
        if (descriptor >= 0) {
            close(descriptor);
        }
        return KERN_SUCCESS;
    }

    int copyDescriptor(mach_port_name_t name) {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_live.find(name);
        if (found == m_live.end() || found->second.descriptor < 0) {
            errno = EINVAL;
            return -1;
        }
        return fcntl(found->second.descriptor, F_DUPFD_CLOEXEC, 0);
    }

  private:
    std::mutex m_lock;
    std::map<mach_port_name_t, PortEntry> m_live;
    mach_port_name_t m_last = MACH_PORT_NULL;
};

// glibc's own wrapper is declared without C linkage for C++.
int openProcessDescriptor(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

} // namespace

ipc_space_t mach_task_self() { return kTaskSelf; }

kern_return_t mach_port_allocate(ipc_space_t task, mach_port_right_t right, mach_port_name_t *name) {
    if (task != kTaskSelf || name == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    if (right != MACH_PORT_RIGHT_RECEIVE) {
        return KERN_INVALID_VALUE;
    }
    *name = PortNames::shared().add(PortEntry{});
    return KERN_SUCCESS;
}

kern_return_t mach_port_destroy(ipc_space_t task, mach_port_name_t name) {
    if (task != kTaskSelf) {
        return KERN_INVALID_ARGUMENT;
    }
    return PortNames::shared().remove(name);
}

kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name) { return mach_port_destroy(task, name); }

kern_return_t task_for_pid(mach_port_name_t target, int pid, mach_port_name_t *task) {
    if (target != kTaskSelf || task == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    if (pid <= 0 || kill(pid, 0) != 0) {
        return KERN_FAILURE;
    }
    const int descriptor = openProcessDescriptor(pid);
    if (descriptor < 0) {
        return KERN_FAILURE;
    }
    *task = PortNames::shared().add(PortEntry{descriptor});
    return KERN_SUCCESS;
}

int mach_port_copy_task_descriptor(mach_port_name_t task) { return PortNames::shared().copyDescriptor(task); }
