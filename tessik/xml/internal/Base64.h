// The base64 coding with which the XML service keeps raw bytes in CDATA
// sections: the standard alphabet of RFC 4648 ('+' and '/', '=' padding), on
// one line.
#pragma once

#include "platform/cf/CFString.h"
#include "tessik/base/CBuffer.h"

namespace tessik::internal {

// A new platform string (the caller's reference) with the base64 text of the
// buffer's whole capacity, or null when the buffer is empty.
CFStringRef dataToBase64EncodedString(CBufferRef data);
// A new buffer with the decoded bytes; never null. Characters outside the
// alphabet (any UTF-16 unit of 0x80 and above among them) are skipped, and
// an incomplete final group is dropped.
CBufferRef dataFromBase64EncodedString(CFStringRef text);

} // namespace tessik::internal
