// tessik::CNSAutoReleasePool: a scope guard that gives a block its own
// autorelease pool of the object framework.
//
// The constructor pushes a new pool on the calling thread; the destructor
// releases every object autoreleased into it since (guards nest as pools
// do). When the block is left by an exception, the pool's objects go to the
// pool below instead, so an exception object autoreleased in the block
// reaches its handler. Made and destroyed on one thread, on the stack.
#pragma once

#include "platform/objc/NSAutoreleasePool.h"

#include <memory>

namespace tessik {

class CNSAutoReleasePool {
  public:
    CNSAutoReleasePool();
    CNSAutoReleasePool(const CNSAutoReleasePool &) = delete;
    CNSAutoReleasePool &operator=(const CNSAutoReleasePool &) = delete;
    ~CNSAutoReleasePool();

  private:
    std::unique_ptr<NSAutoreleasePool> m_pool;
};

} // namespace tessik
