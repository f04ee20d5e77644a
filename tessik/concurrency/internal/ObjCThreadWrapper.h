// ObjCThreadWrapper: the object-framework object on whose thread a
// tessik::CNSThread runs its loop.
//
// threadSelector is the body of each detached thread: inside an autorelease
// pool it applies the requested priority, records the priority the thread
// then has, and runs the owner's loop. The owner (not retained) keeps the
// wrapper and reads the priorities while a thread may write them.
#pragma once

#include "platform/objc/NSObject.h"

#include <atomic>

namespace tessik {
class CNSThread;
}

class ObjCThreadWrapper : public NSObject {
  public:
    // Marks a priority variable as not set.
    static constexpr double kNotSet = -1.0;

    ObjCThreadWrapper *initWithOwner(tessik::CNSThread *owner);
    void threadSelector(NSObject *argument);

    // The priority the last thread had when it started.
    double startedPriority() const { return m_priority.load(); }
    double requestedPriority() const { return m_priorityReq.load(); }
    // Takes effect when a thread next starts.
    void requestPriority(double priority) { m_priorityReq.store(priority); }

  private:
    tessik::CNSThread *m_owner = nullptr;
    std::atomic<double> m_priority{kNotSet};
    std::atomic<double> m_priorityReq{kNotSet};
};
