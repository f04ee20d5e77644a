// tessik::CUnicastSocket: one TCP connection, held through
// tessik::CUnicastSocketRef (a reference to a CSocket whose get() yields the
// connection, or null for a socket of another class).
//
// A connection is made to an address at construction, which returns once it
// stands (a failure leaves no descriptor open), or wraps a descriptor that a
// listener accepted. It stays open until its last reference goes.
//
// readBytes makes one read into the start of the buffer and answers its
// count: 0 when the peer has closed, or, on a socket marked non-blocking,
// when nothing is waiting. writeBytes sends the bytes at offset until all are
// sent; it answers fewer only when the socket cannot take more without
// waiting (a non-blocking socket, or a send time-out), and -1 when it could
// send nothing at all for that reason. A closed peer gives EPIPE, never a
// signal.
//
// Errors: CSocketException with the error number and "connect() failed for
// address = '%s', error = %d", "error from read" or "error from write" after
// the system-error text; the transfer guards of CSocket's subclasses
// ("CUnicastSocket::readBytes: buffer is too small: buffer capacity = %d,
// bytesToRead = %d", negative counts and offsets) as CParamException.
#pragma once

#include "tessik/networking/CSocket.h"

namespace tessik {

class CUnicastSocket : public CSocket {
  public:
    // Wraps a connected descriptor; the address record stays empty.
    explicit CUnicastSocket(int socket);
    // Opens a TCP socket and connects it to address and port.
    CUnicastSocket(const CInetAddressRef &address, unsigned short port);
    ~CUnicastSocket() override;

    // Connects to the address record and waits until the connection stands
    // or fails; a signal does not cut the wait short.
    void connectToRemoteHost();

    int readBytes(CBufferRef &buffer, int bytesToRead) override;
    int writeBytes(const CBufferRef &buffer, int bytesToWrite, int offset) override;
};

class CUnicastSocketRef : public CDowncastRef<CUnicastSocket, CSocket> {
  public:
    using CDowncastRef<CUnicastSocket, CSocket>::CDowncastRef;
    CUnicastSocketRef(const CSharedObjectRef<CSocket> &other)
        : CDowncastRef<CUnicastSocket, CSocket>(other) {} // NOLINT
};

} // namespace tessik
