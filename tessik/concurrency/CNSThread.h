// tessik::CNSThread: a worker whose loop runs on a thread of the platform's
// object framework, for client programs.
//
// The first createThread or setPriority makes the worker's
// ObjCThreadWrapper, which every later run reuses; each run detaches a new
// object-framework thread on it. The priority is the object framework's
// number from 0.0 to 1.0: a priority asked with setPriority takes effect when
// a thread next starts, and getPriority reports the priority the last thread
// had when it started, else the one asked for, else 0.5. A thread that
// cannot be started throws CException (type 6, with the error number)
// "failed to create thread"; run's exceptions (CThread.h).
#pragma once

#include "tessik/concurrency/CThread.h"

class ObjCThreadWrapper;

namespace tessik {

class CNSThread : public CThread {
  public:
    CNSThread() = default;
    ~CNSThread() override;

    void createThread() override;
    virtual double getPriority() const;
    virtual void setPriority(double priority);

  private:
    ObjCThreadWrapper *threadWrapper();

    ObjCThreadWrapper *m_threadWrapper = nullptr;
};

} // namespace tessik
