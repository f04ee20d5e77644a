// tessik::CProcessStatus: the liveness test of one process, named by its id.
//
// isGone is true when the process can no longer be signalled (a signal-0
// probe fails, also for a process of another user), when it has ended and
// waits as a zombie for its parent, and for an id of 0 or below, which names
// no single process. It holds no handle on the process, so it may be asked
// any number of times, from any thread; once true it stays true unless the
// id is reused. Nothing here throws.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"

namespace tessik {

class CProcessStatus : public CSharedObject {
  public:
    explicit CProcessStatus(int pid);
    ~CProcessStatus() override;

    bool isGone() const;

  private:
    int m_pid;
};

using CProcessStatusRef = CSharedObjectRef<CProcessStatus>;

} // namespace tessik
