// What the pipe channel's client and server and the message pipe share: the
// channel's FIFO names, busy answer, status words and request size limit;
// the wait for the peer's next bytes in slices; writes that wait only when
// the pipe is full; closing a side's FIFOs.
#pragma once

#include "tessik/base/CString.h"
#include "tessik/process/CProcessStatus.h"

#include <cstdint>
#include <functional>
#include <initializer_list>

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

// The slice a side waits for its peer's next bytes before it looks again
// whether to go on waiting; the message pipe's receiver polls this often.
inline constexpr double kPeerSliceSeconds = 0.5;

// Transfer length bytes, waiting in slices of kPeerSliceSeconds; after each
// slice without readiness stillWaiting says whether to go on (or throws).
// False when it said no.
bool readInSlices(int fd, void *buffer, unsigned long length, const std::function<bool()> &stillWaiting);
bool writeInSlices(int fd, const void *data, unsigned long length, const std::function<bool()> &stillWaiting);
// readInSlices while the peer is not gone.
bool readWhilePeerLives(int fd, void *buffer, unsigned long length, const CProcessStatus &peer);
// Waits in slices while the peer is not gone until fd has bytes, then reads
// what is there, at most length bytes: the count, or 0 when the peer went.
// What the peer wrote at once (up to PIPE_BUF bytes) arrives whole.
unsigned long readSomeWhilePeerLives(int fd, void *buffer, unsigned long length, const CProcessStatus &peer);
// Writes every byte on a descriptor of CfifoPipe::open (never blocking): at
// once while the pipe has room, then waiting without limit as CfifoPipe::write
// does. Up to PIPE_BUF bytes go in one piece.
void writeAll(int fd, const void *data, unsigned long length);

// Closes each descriptor that is open and marks it closed (-1).
void closePipes(std::initializer_list<int *> descriptors) noexcept;

} // namespace tessik::internal
