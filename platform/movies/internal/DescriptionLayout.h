// Sample descriptions as handles show them: the header fields of the
// description's kind in host byte order, everything after the header
// (extension atoms, a timecode's source name) byte for byte as stored.
#pragma once

#include "platform/cf/CFBase.h"

#include <cstdint>
#include <vector>

namespace platform::movies::internal {

// The host-order view of a description as a movie file stores it, for a
// media of mediaType: image headers for video, sound headers (by their
// version) for sound, the timecode header for timecode, the common 16-byte
// header for any other type.
std::vector<uint8_t> hostView(OSType mediaType, const std::vector<uint8_t> &stored);
// The bytes a movie file stores for a host-order view: hostView undone.
std::vector<uint8_t> storedView(OSType mediaType, const std::vector<uint8_t> &host);

} // namespace platform::movies::internal
