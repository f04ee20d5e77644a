/*
 * Keeps the process's port names in one locked map, from a name to what it stands for. addPortName
 * numbers and stores an entry, findPortName hands out copies, and removePortName takes the entry
 * out and closes its descriptor, which belongs to the table until then.
 */
#include "platform/mach/internal/PortNames.h"

#include "platform/mach/internal/TaskSnapshot.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace platform::mach {

namespace {

// Never destroyed, so that names given back while the process exits find it.
struct Table {
    std::mutex lock;
    std::map<mach_port_name_t, PortEntry> live;
    mach_port_name_t last = MACH_PORT_NULL;
};

Table &table() {
    static Table *const shared = new Table;
    return *shared;
}

bool isFixed(mach_port_name_t name) { return name == MACH_PORT_NULL || name == kTaskSelf || name == kHostSelf; }

} // namespace

mach_port_name_t addPortName(PortEntry entry) {
    Table &names = table();
    std::lock_guard<std::mutex> guard(names.lock);
    // Skips the fixed names and names still live after the counter wraps.
    do {
        // With last at 0x102 the next number, 0x103, is kTaskSelf, so the new name is 0x104.
        ++names.last;
    } while (isFixed(names.last) || names.live.count(names.last) != 0);
    names.live.emplace(names.last, std::move(entry));
    return names.last;
}

kern_return_t removePortName(mach_port_name_t name) {
    PortEntry entry;
    {
        Table &names = table();
        std::lock_guard<std::mutex> guard(names.lock);
        const auto found = names.live.find(name);
        if (found == names.live.end()) {
            return KERN_INVALID_NAME;
        }
        // Moved out so that the close and the release of the snapshot happen after the lock is
        // dropped.
        entry = std::move(found->second);
        names.live.erase(found);
    }
    if (entry.descriptor >= 0) {
        close(entry.descriptor);
    }
    return KERN_SUCCESS;
}

std::optional<PortEntry> findPortName(mach_port_name_t name) {
    if (name == kTaskSelf) {
        return PortEntry{PortKind::task, getpid(), 0, -1, nullptr};
    }
    Table &names = table();
    std::lock_guard<std::mutex> guard(names.lock);
    const auto found = names.live.find(name);
    if (found == names.live.end()) {
        return std::nullopt;
    }
    // A copy: its snapshot stays alive after the name is removed, but its descriptor may by then
    // be closed.
    return found->second;
}

int copyTaskDescriptor(mach_port_name_t name) {
    Table &names = table();
    std::lock_guard<std::mutex> guard(names.lock);
    const auto found = names.live.find(name);
    if (found == names.live.end() || found->second.descriptor < 0) {
        errno = EINVAL;
        return -1;
    }
    // Duplicated under the lock, since removePortName needs the same lock to erase the entry
    // before it closes the descriptor. The caller owns the copy.
    return fcntl(found->second.descriptor, F_DUPFD_CLOEXEC, 0);
}

} // namespace platform::mach
