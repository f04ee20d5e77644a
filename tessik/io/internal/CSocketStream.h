// CSocketStream: the stream of "tcp" URLs, raw bytes over one TCP connection
// with no framing. Global scope.
//
// A URL whose host is 0.0.0.0 makes a listening stream: it listens on the
// URL's port (0: one the system chooses) on the host's first IPv4 interface
// address, and names itself "tcp://%s:%u" with that address and the port
// bound. Its first read waits for a peer, accepts it and reads nothing (0);
// later reads and writes use that connection. Any other host makes a
// connecting stream, connected once the constructor returns, that writes to
// its peer and cannot read. A write sends all its bytes or throws. The size
// is -1; the stream ends once a read that asked for bytes got none because
// the peer shut down its side (or shutdown was called), so a copy from it
// stops instead of reading again; it has no position. shutdown, from any
// thread, ends its traffic for good: a read, accept or write blocked on
// another thread returns (a read with 0, the others with their error), and so
// does every later one.
//
// Errors: the failures of CInetAddress::parseURL, CSocketListener and
// CUnicastSocket pass on unchanged. A read on a connecting stream throws
// CNullPointerException "Error: m_socketListener is null!", a write before a
// connection "Error: m_socket is null!"; a write that cannot go on without
// waiting (a send time-out) throws CSocketException with the error number and
// "write error in CSocketStream::write (asked to write %d bytes)"; setPosition
// and setStreamSize throw CParamException "unsupported
// CSocketStream::setPosition" and "unsupported CSocketStream::setStreamSize".
#pragma once

#include "tessik/io/CInputOutputStream.h"
#include "tessik/networking/CSocket.h"
#include "tessik/networking/CSocketListener.h"

#include <atomic>
#include <mutex>

class CSocketStream : public tessik::CInputOutputStream {
  public:
    CSocketStream(CURLRef url, const tessik::CIOStreamMode &mode);
    ~CSocketStream() override;

    // Waits for the listener's next connection and, when it differs, makes
    // it the stream's connection.
    void accept();
    // Shuts the connection and the listener down for reading and writing.
    void shutdown() override;

    void setPosition(long long position) override;
    void setStreamSize(long long size) override;
    long long streamSize() override;
    bool endOfStream() override;

  protected:
    void coreReset() override;
    int coreRead(tessik::CBufferRef &buffer) override;
    int coreWrite(const tessik::CBufferRef &buffer, int count) override;

  private:
    // Destroyed in reverse order: the listener goes before the connection.
    tessik::CSharedObjectRef<tessik::CSocket> m_socket;
    tessik::CSharedObjectRef<tessik::CSocketListener> m_socketListener;
    tessik::CIOStreamMode m_mode;
    // Guards m_socket's change in accept against shutdown on another thread.
    std::mutex m_shutdownLock;
    bool m_shutDown = false;
    // Set by the reading thread, read by any.
    std::atomic<bool> m_peerEnded{false};
};
