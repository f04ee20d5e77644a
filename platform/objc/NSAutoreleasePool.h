// The object framework's autorelease pools: a stack of pools per thread.
//
// Creating a pool pushes it on the calling thread's stack; autoreleased
// objects go to the innermost pool. drain() (or release(), or destroying the
// pool) releases what was autoreleased in it, after first draining every pool
// pushed above it, innermost first, and pops it. An object autoreleased when
// the thread has no pool goes to a pool that is drained when the thread ends,
// so nothing leaks.
//
// Destroying a pool while an exception raised after its creation unwinds the
// stack releases nothing: its objects (and those of the pools above it) move
// to the next pool out, or to the thread's exit pool, so an object raised as
// an exception from inside the pool's block outlives the block and reaches
// its handler intact.
#pragma once

#include <exception>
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
    enum class Ending { kRelease, kHandOver };
    // Ends the pools pushed above this one, innermost first, then this one:
    // releases its objects or hands them to the pool below, and pops it.
    void end(Ending ending);
    void releaseObjects();

    std::vector<NSObject *> m_objects;
    bool m_drained = false;
    int m_uncaughtExceptions = std::uncaught_exceptions();
};
