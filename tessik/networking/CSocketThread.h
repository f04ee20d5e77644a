// tessik::CSocketThread: a worker base that holds a socket, a buffer and a
// 32-bit word for the classes derived from it; all three are empty at
// construction and its own step does nothing.
//
// Stop the worker (exit, then sleepUntilThreadExits) before the last
// reference goes: a worker still running then is reported on the standard
// error stream ("socket thread must be properly stopped before destructor
// called!") and stopped before this part of the object is destroyed. A
// derived class whose step uses its own members stops the worker in its own
// destructor.
#pragma once

#include "tessik/base/CBuffer.h"
#include "tessik/concurrency/CPThread.h"
#include "tessik/networking/CSocket.h"

#include <cstdint>

namespace tessik {

class CSocketThread : public CPThread {
  public:
    CSocketThread();
    ~CSocketThread() override;

    // A new reference to the socket; null until a derived class sets it.
    CSharedObjectRef<CSocket> getSocket();

  protected:
    CSharedObjectRef<CSocket> m_socketRef;
    CBufferRef m_buffer;
    uint32_t m_userValue;
};

} // namespace tessik
