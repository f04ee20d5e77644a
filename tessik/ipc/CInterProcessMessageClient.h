// tessik::CInterProcessMessageClient: the client end of the pipe channel, a
// request/response channel to a server application on the same host
// (CInterProcessMessageServer.h), named by the server's bundle identifier.
//
// New makes the channel and does the whole startup: it creates this
// process's two FIFOs, "/tmp/TessikIPC_messagePipe-<pid>" (requests) and
// "/tmp/TessikIPC_resultPipe-<pid>" (status words and replies), private to
// the user; finds the server process by bundle identifier and, with
// launchIfNeeded, launches it and looks for it once a second for up to two
// minutes; then sends it, as a message-pipe string of type eventClass
// (CMessagePipeString.h, waiting up to two minutes for the server's
// receiver), the startup document: the XML header, then
// <pipeBasedIPC><pipes client-pid= messagePipe= resultPipe=/>
// <startupParameters>(the root of startupParameters)</startupParameters>
// </pipeBasedIPC>. startupParameters must be XML text with exactly one
// top-level node (so no XML declaration). The server's answer "IPC server
// app busy", an empty answer or a failed startup refuse the channel. A FIFO
// that cannot be made or opened throws CfifoPipe's failure ("Failed to
// create pipe %s", "Failed to open pipe %s", with the error); every other
// failure of construction, whatever its cause, throws one CException type
// 12 with errno: "System Error = %d {%s}IPC Server did not respond to
// message, Server process is gone". Either way the FIFOs made are removed
// and their descriptors closed. A process holds one live client at a time: a second
// one replaces the first one's FIFO files.
//
// sendMessage writes size bytes (the server handler's message size, at most
// 512: larger throws CParamException "CPipeBasedIPCClient does not support
// > 512 bytes, message was %d bytes" before anything is written), then reads
// a status word and size reply bytes into buffer, waiting in half-second
// slices as long as the server process lives. Status 1 or a server found
// gone throws type 12 "IPC Server did not respond to message, Server
// process is gone", another status "..., unknown reason"; a server gone
// while the reply is awaited "IPC Server did not reply with param buffer,
// Server process is gone"; FIFO failures are CfifoPipe's. After any of these
// the channel is finished. Requests go one at a time, from one thread.
// Destruction closes and removes both FIFOs.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CString.h"

#include <cstdint>

namespace tessik {

class CInterProcessMessageClient : public CSharedObject {
  public:
    // A new channel (count 0) for the caller to hold through a reference.
    static CInterProcessMessageClient *New(const CStringRef &serverBundleID, uint32_t eventClass,
                                           const CStringRef &startupParameters, bool launchIfNeeded);
    ~CInterProcessMessageClient() override;

    virtual void sendMessage(void *buffer, unsigned long size) = 0;
};

} // namespace tessik
