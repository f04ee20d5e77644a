// What the test peer application (TestPeer.cpp) and the tests that launch it
// agree on.
//
// Message pipe, type 'Peer': the request "log" is answered with the peer's
// log, one event per line; any other request with "echo:" and the request.
// Log lines: "startup <client pid>", "request <n>", "endReceive",
// "receive ended", "receive failed: <message>".
//
// Pipe channel, event class 'Chan': the client's startup XML is one element
// whose attributes set up the connection: messageSize (default 16),
// finishAfter (end after that many requests; 0, the default, never), failAt
// (the handler throws "refused request <n>" on that request), transform
// ("reverse", the default, reverses the request bytes; "none" leaves them)
// and answer (the startup answer; default "accepted"). A request whose first
// byte is 'K' makes the peer kill itself with SIGKILL.
#pragma once

#include <cstdint>

namespace peers {

constexpr uint32_t kPeerMessageType = 0x50656572; // 'Peer'
constexpr uint32_t kPeerEventClass = 0x4368616e;  // 'Chan'
constexpr const char *kEchoPrefix = "echo:";

} // namespace peers
