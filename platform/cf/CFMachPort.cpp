#include "platform/cf/CFMachPort.h"

#include "platform/cf/CFFileDescriptor.h"
#include "platform/cf/internal/RunLoop.h"
#include "platform/internal/CFObject.h"
#include "platform/internal/Misuse.h"

#include <map>
#include <mutex>

namespace {

using platform::CFObject;

class MachPort;

// The valid port objects by name. The lock guards the table and every port
// object's validity and invalidation callout; it is never held while a
// callout runs or a descriptor object is invalidated (which may wait for
// its callout).
struct PortTable {
    std::mutex lock;
    std::map<mach_port_t, MachPort *> valid;
};

PortTable &portTable() {
    static PortTable table;
    return table;
}

template <class Ref> Ref toRef(CFObject *object) { return reinterpret_cast<Ref>(object); }

class MachPort : public CFObject {
  public:
    // descriptor: the process's pidfd, owned from here on.
    MachPort(mach_port_t name, int descriptor, const CFMachPortContext &context) : m_name(name), m_context(context) {
        CFFileDescriptorContext watcher{0, this, nullptr, nullptr, nullptr};
        m_descriptor = CFFileDescriptorCreate(nullptr, descriptor, true, &processEnded, &watcher);
        CFFileDescriptorEnableCallBacks(m_descriptor, kCFFileDescriptorReadCallBack);
    }
    ~MachPort() override {
        invalidate(false);
        CFRelease(m_descriptor);
    }

    CFTypeID typeID() const override { return platform::kMachPortTypeID; }

    mach_port_t name() const { return m_name; }
    CFRunLoopSourceRef copySource() const { return CFFileDescriptorCreateRunLoopSource(nullptr, m_descriptor, 0); }

    void setInvalidationCallout(CFMachPortInvalidationCallBack callout) {
        std::lock_guard<std::mutex> guard(portTable().lock);
        m_invalidationCallout = callout;
    }

    bool isValid() const {
        std::lock_guard<std::mutex> guard(portTable().lock);
        return m_valid;
    }

    // Once: out of the table, the descriptor closed, then the callout.
    void invalidate(bool callCallout) {
        CFMachPortInvalidationCallBack callout = nullptr;
        {
            PortTable &table = portTable();
            std::lock_guard<std::mutex> guard(table.lock);
            if (!m_valid) {
                return;
            }
            m_valid = false;
            if (const auto found = table.valid.find(m_name); found != table.valid.end() && found->second == this) {
                table.valid.erase(found);
            }
            callout = m_invalidationCallout;
        }
        CFFileDescriptorInvalidate(m_descriptor);
        if (callCallout && callout != nullptr) {
            callout(toRef<CFMachPortRef>(this), m_context.info);
        }
    }

  private:
    static void processEnded(CFFileDescriptorRef, CFOptionFlags, void *info) {
        // Alive through its callout, even if the callout drops the last
        // reference of its owner; one already being freed is left to its
        // destructor (which waits for this callout).
        auto *port = static_cast<MachPort *>(info);
        if (!port->retainUnlessFreed()) {
            return;
        }
        port->invalidate(true);
        port->release();
    }

    const mach_port_t m_name;
    const CFMachPortContext m_context;
    CFFileDescriptorRef m_descriptor = nullptr;
    bool m_valid = true;                                            // guarded by the table lock
    CFMachPortInvalidationCallBack m_invalidationCallout = nullptr; // guarded by the table lock
};

MachPort *fromRef(CFMachPortRef ref, const char *call) {
    platform::cf::requireArgument(ref, call);
    return static_cast<MachPort *>(reinterpret_cast<CFObject *>(ref));
}

// The valid object over name with a new reference, or null.
MachPort *retainedPortLocked(PortTable &table, mach_port_t name) {
    const auto found = table.valid.find(name);
    return found != table.valid.end() && found->second->retainUnlessFreed() ? found->second : nullptr;
}

} // namespace

CFMachPortRef CFMachPortCreateWithPort(CFAllocatorRef, mach_port_t port, CFMachPortCallBack,
                                       const CFMachPortContext *context, Boolean *shouldFreeInfo) {
    const CFMachPortContext kept = context != nullptr ? *context : CFMachPortContext{};
    if (kept.retain != nullptr || kept.release != nullptr) {
        platform::stopOnMisuse("CFMachPortCreateWithPort", "called with retain or release callbacks");
    }
    PortTable &table = portTable();
    std::lock_guard<std::mutex> guard(table.lock);
    MachPort *existing = retainedPortLocked(table, port);
    MachPort *made = nullptr;
    if (existing == nullptr) {
        if (const int descriptor = mach_port_copy_task_descriptor(port); descriptor >= 0) {
            made = new MachPort(port, descriptor, kept);
            table.valid[port] = made;
        }
    }
    if (shouldFreeInfo != nullptr) {
        *shouldFreeInfo = made == nullptr;
    }
    return toRef<CFMachPortRef>(made != nullptr ? made : existing);
}

mach_port_t CFMachPortGetPort(CFMachPortRef port) { return fromRef(port, "CFMachPortGetPort")->name(); }

void CFMachPortSetInvalidationCallBack(CFMachPortRef port, CFMachPortInvalidationCallBack callout) {
    fromRef(port, "CFMachPortSetInvalidationCallBack")->setInvalidationCallout(callout);
}

void CFMachPortInvalidate(CFMachPortRef port) { fromRef(port, "CFMachPortInvalidate")->invalidate(true); }

Boolean CFMachPortIsValid(CFMachPortRef port) { return fromRef(port, "CFMachPortIsValid")->isValid(); }

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef, CFMachPortRef port, CFIndex) {
    return fromRef(port, "CFMachPortCreateRunLoopSource")->copySource();
}
