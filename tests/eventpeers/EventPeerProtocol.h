// What the events tests and their helper program (EventPeer.cpp) agree on.
//
// Modes, the first argument:
// - none or "echo": answers string events of class 'Echo' on its run loop:
//   "log" with every request received before, one per line; "throw" by
//   throwing; "null" with a null reply; any other text with "echo:" and the
//   text (and logs it). An initial event of a launch arrives the same way.
// - "silent": installs the same handler and never runs its run loop.
// - "find <signature> <class>" (hexadecimal codes): installs a handler for
//   the class, prints "found <pid>" or "none" for FindResponder with the
//   signature, and ends.
// - "raw <socket path>": connects to the endpoint at the path directly and
//   sends a well-formed 'Echo' string event "intruder" wanting a reply;
//   prints "answered", "closed" or "timeout".
// - "impostor <socket path>": listens at the path, prints "listening", and
//   after one connection "received <bytes>" (what arrived before it closed).
// Lines end with '\n' and are flushed at once.
#pragma once

#include <cstdint>

namespace eventpeers {

constexpr uint32_t kEchoClass = 0x4563686f; // 'Echo'
constexpr const char *kEchoPrefix = "echo:";
constexpr const char *kExecutableName = "TessikEventPeer";

} // namespace eventpeers
