/*
 * Turns poll results into one-shot callouts through a pair of objects: the descriptor object holds
 * the armed types and the callout, and its run-loop source answers what to wait for and passes
 * results back. Each result is matched against the armed types and disarmed under the run-loop
 * lock, then the callout runs without that lock. Invalidation can start from either object, and
 * both ways meet in markInvalidLocked, which gives out the descriptor for closing at most once.
 */
#include "platform/cf/CFFileDescriptor.h"

#include "platform/cf/internal/RunLoop.h"

#include <poll.h>
#include <unistd.h>

namespace {

using platform::CFObject;
using platform::cf::ReleaseList;
using platform::cf::RunLoopSource;

class FileDescriptorSource;

// Every member that changes is guarded by the run-loop lock. The object holds
// its source; the source points back without a reference, and the pointer is
// cleared when the object is freed.
class FileDescriptor : public CFObject {
  public:
    FileDescriptor(int descriptor, bool closeOnInvalidate, CFFileDescriptorCallBack callout,
                   const CFFileDescriptorContext *context)
        : m_descriptor(descriptor), m_closeOnInvalidate(closeOnInvalidate), m_callout(callout),
          m_context(context != nullptr ? *context : CFFileDescriptorContext{}) {
        // The value retain returns replaces info, so callouts and the final release see that one.
        // Without a context every field is zero and both callbacks are skipped.
        if (m_context.retain != nullptr) {
            m_context.info = m_context.retain(m_context.info);
        }
    }
    ~FileDescriptor() override;

    CFTypeID typeID() const override { return platform::kFileDescriptorTypeID; }

    int descriptor() const { return m_descriptor; }
    CFRunLoopSourceRef copySource();
    void enable(CFOptionFlags types);
    void disable(CFOptionFlags types);
    void invalidate();
    bool isValid() const;

    // Marks the object invalid; returns the descriptor to close afterwards, or -1.
    int markInvalidLocked();
    short wantedEventsLocked() const;
    bool perform(short returnedEvents);

  private:
    const int m_descriptor;
    const bool m_closeOnInvalidate;
    const CFFileDescriptorCallBack m_callout;
    CFFileDescriptorContext m_context;
    // Goes from true to false once and never back.
    bool m_valid = true;
    CFOptionFlags m_enabled = 0;
    FileDescriptorSource *m_source = nullptr; // retained
};

// The source may outlive its owner, because run loops and callers can hold their own references.
// With the owner gone it reports descriptor -1, which poll ignores, and wants no events.
class FileDescriptorSource : public RunLoopSource {
  public:
    explicit FileDescriptorSource(FileDescriptor *owner) : m_owner(owner) {}

    int descriptorLocked() const override { return m_owner != nullptr ? m_owner->descriptor() : -1; }
    short wantedEventsLocked() const override { return m_owner != nullptr ? m_owner->wantedEventsLocked() : 0; }

    bool perform(short returnedEvents) override {
        FileDescriptor *owner = nullptr;
        {
            // The lock covers just the pointer read; the owner's perform takes the lock itself and
            // drops it before the callout.
            auto lock = platform::cf::lockRunLoops();
            owner = m_owner;
        }
        // The owner cannot be freed meanwhile: freeing it waits for this callout.
        return owner != nullptr && owner->perform(returnedEvents);
    }

    void invalidate() override {
        int toClose = -1;
        {
            // Declared before the lock and so destroyed after it is given up: a release made at
            // that point may run a destructor that needs the same lock.
            ReleaseList released;
            auto lock = platform::cf::lockRunLoops();
            invalidateLocked(lock, released);
            if (m_owner != nullptr) {
                toClose = m_owner->markInvalidLocked();
            }
        }
        if (toClose >= 0) {
            close(toClose);
        }
    }

    void forgetOwnerLocked() { m_owner = nullptr; }

  private:
    FileDescriptor *m_owner;
};

// The parameter type forces the conversion to CFObject before the reinterpret_cast, and fromRef
// undoes the two steps in reverse.
template <class Ref> Ref toRef(CFObject *object) { return reinterpret_cast<Ref>(object); }

FileDescriptor *fromRef(CFFileDescriptorRef ref, const char *call) {
    platform::cf::requireArgument(ref, call);
    return static_cast<FileDescriptor *>(reinterpret_cast<CFObject *>(ref));
}

FileDescriptor::~FileDescriptor() {
    // The order matters: invalidating ends callouts, the source then loses its back pointer before
    // our reference to it goes, and info is released last because a running callout may still use
    // it.
    invalidate();
    if (m_source != nullptr) {
        {
            auto lock = platform::cf::lockRunLoops();
            m_source->forgetOwnerLocked();
        }
        m_source->release();
    }
    if (m_context.release != nullptr) {
        m_context.release(m_context.info);
    }
}

CFRunLoopSourceRef FileDescriptor::copySource() {
    auto lock = platform::cf::lockRunLoops();
    // The source is made on demand. Its first reference stays with this object and the retain
    // below adds the caller's, so the first call leaves it with two.
    if (m_source == nullptr) {
        m_source = new FileDescriptorSource(this);
        // A source requested after invalidation is made invalid at once, so it cannot deliver
        // callouts.
        if (!m_valid) {
            ReleaseList none;
            m_source->invalidateLocked(lock, none);
        }
    }
    m_source->retain();
    return toRef<CFRunLoopSourceRef>(m_source);
}

void FileDescriptor::enable(CFOptionFlags types) {
    auto lock = platform::cf::lockRunLoops();
    if (!m_valid) {
        return;
    }
    // Adds to what is armed and drops unknown bits: with read (1) armed, types 6 adds only write
    // (2), giving 3.
    m_enabled |= types & (kCFFileDescriptorReadCallBack | kCFFileDescriptorWriteCallBack);
    // A loop already waiting uses the old set of events, so it is woken to ask again.
    if (m_source != nullptr) {
        m_source->wakeLoopLocked();
    }
}

void FileDescriptor::disable(CFOptionFlags types) {
    auto lock = platform::cf::lockRunLoops();
    m_enabled &= ~types;
    if (m_source != nullptr) {
        m_source->wakeLoopLocked();
    }
}

void FileDescriptor::invalidate() {
    int toClose = -1;
    {
        ReleaseList released;
        auto lock = platform::cf::lockRunLoops();
        // Invalid first, so that no new callout starts while the wait below
        // lets a running one finish.
        toClose = markInvalidLocked();
        if (m_source != nullptr) {
            m_source->invalidateLocked(lock, released);
        }
    }
    // Closing comes after the wait, so the descriptor number cannot be reused by another open
    // while a callout is still working with it.
    if (toClose >= 0) {
        close(toClose);
    }
}

// With descriptor 7 and closeOnInvalidate set, the first call returns 7 and later ones -1, so
// repeated invalidation does not close a reused number.
int FileDescriptor::markInvalidLocked() {
    const bool wasValid = m_valid;
    m_valid = false;
    m_enabled = 0;
    return wasValid && m_closeOnInvalidate ? m_descriptor : -1;
}

bool FileDescriptor::isValid() const {
    auto lock = platform::cf::lockRunLoops();
    return m_valid;
}

// With nothing armed this is 0, yet poll still reports hang-ups and errors; perform then finds
// nothing ready and makes no callout.
short FileDescriptor::wantedEventsLocked() const {
    short events = 0;
    if ((m_enabled & kCFFileDescriptorReadCallBack) != 0) {
        events |= POLLIN;
    }
    if ((m_enabled & kCFFileDescriptorWriteCallBack) != 0) {
        events |= POLLOUT;
    }
    return events;
}

bool FileDescriptor::perform(short returnedEvents) {
    constexpr short kFailed = POLLHUP | POLLERR | POLLNVAL;
    CFOptionFlags ready = 0;
    {
        auto lock = platform::cf::lockRunLoops();
        // Failures count for both directions but are masked by what is armed: POLLHUP with only
        // read armed gives read, with both armed it gives both.
        if ((returnedEvents & (POLLIN | kFailed)) != 0) {
            ready |= m_enabled & kCFFileDescriptorReadCallBack;
        }
        if ((returnedEvents & (POLLOUT | kFailed)) != 0) {
            ready |= m_enabled & kCFFileDescriptorWriteCallBack;
        }
        // Disarmed before the callout, so that a callout enabling the same type again is not
        // undone afterwards.
        m_enabled &= ~ready;
    }
    // Reached also when the type was disabled, or the object invalidated, between the poll and
    // this point.
    if (ready == 0) {
        return false;
    }
    // The callout may release the last reference to this object: nothing of
    // it is touched afterwards.
    m_callout(toRef<CFFileDescriptorRef>(this), ready, m_context.info);
    return true;
}

} // namespace

CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef, CFFileDescriptorNativeDescriptor descriptor,
                                           Boolean closeOnInvalidate, CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext *context) {
    // Only the callout is required; the descriptor number is stored unchecked. A new object has
    // nothing armed until callbacks are enabled.
    platform::cf::requireArgument(reinterpret_cast<const void *>(callout), "CFFileDescriptorCreate");
    return toRef<CFFileDescriptorRef>(new FileDescriptor(descriptor, closeOnInvalidate != 0, callout, context));
}

CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef descriptor) {
    return fromRef(descriptor, "CFFileDescriptorGetNativeDescriptor")->descriptor();
}

void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef descriptor, CFOptionFlags callBackTypes) {
    fromRef(descriptor, "CFFileDescriptorEnableCallBacks")->enable(callBackTypes);
}

void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef descriptor, CFOptionFlags callBackTypes) {
    fromRef(descriptor, "CFFileDescriptorDisableCallBacks")->disable(callBackTypes);
}

void CFFileDescriptorInvalidate(CFFileDescriptorRef descriptor) {
    fromRef(descriptor, "CFFileDescriptorInvalidate")->invalidate();
}

Boolean CFFileDescriptorIsValid(CFFileDescriptorRef descriptor) {
    // True may be outdated as soon as the lock is dropped, but false is final.
    return fromRef(descriptor, "CFFileDescriptorIsValid")->isValid();
}

CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef, CFFileDescriptorRef descriptor, CFIndex) {
    return fromRef(descriptor, "CFFileDescriptorCreateRunLoopSource")->copySource();
}
