/*
 * Allocates objects with a tracking record behind them, frees them only when the registry agrees,
 * and logs retains and releases on request. A new expression reaches the registration through
 * allocWithZone, while operator delete lets removeObjectForRelease decide whether the memory may
 * go. The retain and release overrides read switches kept in the object itself and then pass the
 * call on to NSObject, so the switches change only what is logged.
 */
#include "tessik/debug/DebugObject.h"

#include "platform/objc/NSLog.h"
#include "platform/objc/NSMutableArray.h"
#include "tessik/base/StackCrawl.h"
#include "tessik/base/internal/StackTranslation.h"
#include "tessik/debug/DebugAllocations.h"
#include "tessik/debug/internal/AllocationRegistry.h"

#include <cstdlib>
#include <new>

namespace {

constexpr unsigned int kLongestTracedStack = 128;
// The saved frames before the traced method's own are the crawler,
// SaveStackCrawl and logCurrentStack; the translation leaves out the first
// address it gets, so it starts two in.
constexpr unsigned int kTracingFrames = 2;

unsigned long hexadecimal(const void *address) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address));
}

// Logs, with format, the lines of the current stack above the traced method:
// at most `frames` of them.
void logCurrentStack(const char *format, int frames) {
    uintptr_t addresses[kLongestTracedStack];
    unsigned int depth = 0;
    SaveStackCrawl(addresses, kLongestTracedStack, &depth);
    // Must come before the subtraction below: the values are unsigned, so a depth of 1 would wrap
    // to a huge count, and a depth of 2 would leave no address to translate.
    if (depth <= kTracingFrames) {
        return;
    }
    // Lines from the traced method's frame on; the first is that method.
    NSArray *lines = tessik::internal::newSymbolsForStack(addresses + kTracingFrames, depth - kTracingFrames, false);
    if (lines == nullptr) {
        return;
    }
    NSMutableArray *shown = NSMutableArray::array();
    const unsigned long wanted = static_cast<unsigned long>(frames);
    for (unsigned long i = 1; i < lines->count() && i <= wanted; ++i) {
        shown->addObject(lines->objectAtIndex(i));
    }
    NSLog(format, shown);
    shown->release();
    lines->release();
}

} // namespace

void *DebugObject::allocWithZone(std::size_t instanceSize) {
    // For an instance of 32 bytes this asks for 112: the record takes the last 80 and starts at
    // offset 32.
    void *object = std::malloc(instanceSize + kDebugBlockInfoSize);
    if (object == nullptr) {
        throw std::bad_alloc();
    }
    auto *record = reinterpret_cast<DebugBlockInfo *>(static_cast<unsigned char *>(object) + instanceSize);
    debugAllocations_addTrack(record, object, instanceSize, 0, 0, 0);
    return object;
}

void *DebugObject::operator new(std::size_t size) { return allocWithZone(size); }

void DebugObject::operator delete(void *object) {
    // The entry has to leave the registry before the memory is freed, or a new allocation could
    // get the same address while the old entry still stands.
    if (object != nullptr && tessik::debug::internal::removeObjectForRelease(static_cast<DebugObject *>(object))) {
        std::free(object);
    }
}

void DebugObject::trackRetain(char track, int reportStackFrames) {
    m_trackRetain = track;
    m_retainStackFrames = reportStackFrames;
}

void DebugObject::trackRelease(char track, int reportStackFrames) {
    m_trackRelease = track;
    m_releaseStackFrames = reportStackFrames;
}

NSObject *DebugObject::retain() {
    if (m_trackRetain != 0) {
        NSLog(("retain of object at 0x%lx, description = %@"), hexadecimal(this), this);
        if (m_retainStackFrames != 0) {
            logCurrentStack(("\tretain stack =\n%@"), m_retainStackFrames);
        }
    }
    return NSObject::retain();
}

void DebugObject::release() {
    if (m_trackRelease != 0) {
        // Logged before the release is passed on, since that call may drop the last reference and
        // the description needs a live object.
        NSLog(("release of object at 0x%lx, description = %@"), hexadecimal(this), this);
        if (m_releaseStackFrames != 0) {
            logCurrentStack(("\trelease stack = %@"), m_releaseStackFrames);
        }
    }
    NSObject::release();
}

void DebugObject::ignoreLeaks() { debugAllocations_ignoreObjCLeak(this); }
