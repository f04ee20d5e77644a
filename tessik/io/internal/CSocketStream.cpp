/*
 * Moves bytes over one TCP connection that is either made by the constructor or taken from a
 * listener by the first read. Writing needs the connection to exist, so on a listening stream a
 * read or accept must come before it. shutdown may be called from another thread; m_shutdownLock
 * and m_shutDown make sure that a connection accepted at the same moment is shut down too.
 */
#include "tessik/io/internal/CSocketStream.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/networking/CInetAddress.h"
#include "tessik/networking/CUnicastSocket.h"

#include <cerrno>
#include <sys/socket.h>

using tessik::CBufferRef;
using tessik::CException;
using tessik::CInetAddress;
using tessik::CInetAddressRef;
using tessik::CParamException;
using tessik::throwIfNull;

namespace {
constexpr int kListenBacklog = 5;

// Shutting down wakes threads blocked on the socket but keeps the descriptor open, so they do not
// go on with a number that was closed. The result is ignored.
void shutDownSocket(const tessik::CSharedObjectRef<tessik::CSocket> &socket) {
    if (!socket.isNull()) {
        ::shutdown(socket->getBSDSocket(), SHUT_RDWR);
    }
}
} // namespace

CSocketStream::CSocketStream(CURLRef url, const tessik::CIOStreamMode &mode) : m_mode(mode) {
    setURL(new CURL(*url));
    unsigned short port = 0;
    const CInetAddressRef address = CInetAddress::parseURL(getURL(), &port);
    if (address->asNumber() != 0) {
        m_socket = new tessik::CUnicastSocket(address, port);
        return;
    }
    m_socketListener = new tessik::CSocketListener(port, kListenBacklog, false);
    const tessik::CStringRef host = CInetAddress::ipNumberToString(m_socketListener->getIPAddress());
    const tessik::CStringRef name =
        tessik::CString::sprintf("tcp://%s:%u", host->getCharPtr(), unsigned(m_socketListener->getInetPort()));
    setURL(new CURL(name));
}

CSocketStream::~CSocketStream() = default;

void CSocketStream::accept() {
    throwIfNull(this, "this");
    throwIfNull(m_socketListener.get(), "m_socketListener");
    const tessik::CUnicastSocketRef connection = m_socketListener->accept();
    // Taken only after the blocking wait, so that shutdown can get the lock and end that wait.
    const std::lock_guard<std::mutex> guard(m_shutdownLock);
    if (!connection.isNull() && connection.get() != m_socket.get()) {
        m_socket = connection;
        // shutdown ran before this connection was stored and could not reach it, so it is shut
        // down here.
        if (m_shutDown) {
            shutDownSocket(m_socket);
        }
    }
}

void CSocketStream::shutdown() {
    throwIfNull(this, "this");
    const std::lock_guard<std::mutex> guard(m_shutdownLock);
    m_shutDown = true;
    shutDownSocket(m_socket);
    shutDownSocket(m_socketListener);
}

void CSocketStream::setPosition(long long) {
    throwIfNull(this, "this");
    CParamException(CException::kParamError, "unsupported CSocketStream::setPosition").Throw();
}

void CSocketStream::setStreamSize(long long) {
    throwIfNull(this, "this");
    CParamException(CException::kParamError, "unsupported CSocketStream::setStreamSize").Throw();
}

long long CSocketStream::streamSize() {
    throwIfNull(this, "this");
    return -1;
}

bool CSocketStream::endOfStream() {
    throwIfNull(this, "this");
    return m_peerEnded.load();
}

void CSocketStream::coreReset() {}

int CSocketStream::coreRead(CBufferRef &buffer) {
    throwIfNull(m_socketListener.get(), "m_socketListener");
    if (m_socket.isNull()) {
        // The 0 returned here is no end of stream: m_peerEnded stays false, and the caller has to
        // read again for data.
        accept();
        return 0;
    }
    const int count = m_socket->readBytes(buffer, buffer->getCapacity());
    // A blocking read that asked for bytes and got none: the peer shut down its side.
    if (count == 0 && buffer->getCapacity() > 0) {
        m_peerEnded.store(true);
    }
    return count;
}

int CSocketStream::coreWrite(const CBufferRef &buffer, int count) {
    throwIfNull(m_socket.get(), "m_socket");
    int written = 0;
    while (written < count) {
        // A short send goes on where it stopped: after 600 of 1000 bytes the next call asks for
        // 400 from offset 600.
        const int sent = m_socket->writeBytes(buffer, count - written, written);
        if (sent < 0) {
            tessik::internal::throwSystemError<tessik::CSocketException>(
                tessik::kinds::kSocket, errno, "write error in CSocketStream::write (asked to write %d bytes)", count);
        }
        written += sent;
    }
    return written;
}
