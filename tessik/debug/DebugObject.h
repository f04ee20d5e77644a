// DebugObject: an object-framework class whose instances the tracking
// allocator (tessik/debug/DebugAllocations.h) tracks.
//
// Every instance of a class derived from it (along the first base, as the
// framework's classes derive) is allocated through allocWithZone with 80
// extra bytes, where its DebugBlockInfo record lies directly behind the
// instance, and is registered while tracking is on. Its memory goes back to
// the system when the last reference goes (dealloc) if the allocator knew and
// found it intact, or if tracking is off; otherwise it is kept.
//
// trackRetain / trackRelease make retain and release log the object (and,
// when a frame count is given, that many lines of the current stack) to the
// platform log (NSLog). ignoreLeaks leaves the object out of leak reports.
#pragma once

#include "platform/objc/NSObject.h"

#include <cstddef>

class DebugObject : public NSObject {
  public:
    // The memory for an instance of instanceSize bytes plus its record,
    // registered with the allocator; throws std::bad_alloc without memory.
    static void *allocWithZone(std::size_t instanceSize);
    static void *operator new(std::size_t size);
    // dealloc: gives the memory back unless the allocator refuses it.
    static void operator delete(void *object);

    void trackRetain(char track, int reportStackFrames);
    void trackRelease(char track, int reportStackFrames);
    NSObject *retain() override;
    void release() override;
    void ignoreLeaks();

  private:
    char m_trackRetain = 0;
    char m_trackRelease = 0;
    int m_retainStackFrames = 0;
    int m_releaseStackFrames = 0;
};
