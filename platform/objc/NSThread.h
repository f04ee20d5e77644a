// The object framework's threads, as plain C++: class methods only.
//
// detachNewThreadSelector starts a detached thread that sends selector to
// target with argument; target and argument are retained while the method
// runs and released when it returns. The first detached thread switches the
// process into multithreaded mode for good (isMultiThreaded). Each thread
// has a priority number from 0.0 to 1.0, 0.5 when it starts; it is
// bookkeeping only and changes no scheduling. A thread that cannot be
// created throws std::system_error, a nil target std::invalid_argument;
// nothing is retained then. An exception out of the method ends the process.
#pragma once

#include "platform/objc/NSObject.h"

#include <functional>
#include <type_traits>

class NSThread {
  public:
    NSThread() = delete;

    // A method of Target that takes the object given at detach.
    template <class Target> using Selector = void (Target::*)(NSObject *);

    template <class Target>
    static void detachNewThreadSelector(Selector<Target> selector, Target *target, NSObject *argument) {
        static_assert(std::is_base_of_v<NSObject, Target>, "the target must be an NSObject");
        detachNewThread([selector, target, argument] { (target->*selector)(argument); }, target, argument);
    }

    static bool isMultiThreaded();
    // The calling thread's priority. setThreadPriority refuses (false) a
    // number outside 0.0 to 1.0 and leaves the priority as it was.
    static double threadPriority();
    static bool setThreadPriority(double priority);

  private:
    static void detachNewThread(std::function<void()> body, NSObject *target, NSObject *argument);
};
