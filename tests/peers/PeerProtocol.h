// What the test peer application (TestPeer.cpp) and the tests that launch it
// agree on.
#pragma once

#include <cstdint>

namespace peers {

constexpr uint32_t kPeerMessageType = 0x50656572; // 'Peer'
constexpr const char *kEchoPrefix = "echo:";

} // namespace peers
