// What the pipe channel's client and server share: the FIFO names, the
// busy answer, the status words, the request size limit and the wait for
// the peer's next bytes.
#pragma once

#include "tessik/base/CString.h"
#include "tessik/process/CProcessStatus.h"

#include <cstdint>

namespace tessik::internal {

// "IPC server app busy": the startup answer of a server that holds a client.
extern const CStringRef s_serverBusy;

inline constexpr const char *kMessagePipeNameFormat = "/tmp/TessikIPC_messagePipe-%d";
inline constexpr const char *kResultPipeNameFormat = "/tmp/TessikIPC_resultPipe-%d";
inline constexpr uint32_t kLargestMessageSize = 512;

enum : int32_t {
    kStatusHandled = 0, // the reply follows
    kStatusFailed = 1,  // no reply follows; the server ended the connection
};

// The FIFO name for the client process, from one of the formats above.
CStringRef pipeNameFor(const char *format, int clientPid);

// Reads length bytes, waiting in half-second slices; after each slice
// without data, asks whether the peer is gone. False when it is.
bool readWhilePeerLives(int fd, void *buffer, unsigned long length, const CProcessStatus &peer);

} // namespace tessik::internal
