// The object framework's autorelease pools: a stack of pools per thread.
//
// Creating a pool pushes it on the calling thread's stack; autoreleased
// objects go to the innermost pool. drain() (or release(), or destroying the
// pool) releases what was autoreleased in it, after first draining every pool
// pushed above it, innermost first, and pops it. An object autoreleased when
// the thread has no pool goes to a pool that is drained when the thread ends,
// so nothing leaks.
#pragma once

#include <vector>

class NSObject;

class NSAutoreleasePool {
  public:
    NSAutoreleasePool();
    NSAutoreleasePool(const NSAutoreleasePool &) = delete;
    NSAutoreleasePool &operator=(const NSAutoreleasePool &) = delete;
    ~NSAutoreleasePool();

    // Releases the pool's objects and pops it; the object itself stays until
    // destroyed. A second drain does nothing.
    void drain();
    void release() { drain(); }

    static void addObject(NSObject *object);
    // The number of pools on the calling thread's stack.
    static int depth();

  private:
    void releaseObjects();

    std::vector<NSObject *> m_objects;
    bool m_drained = false;
};
