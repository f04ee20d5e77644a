// The guards every socket transfer starts with. operation names the caller
// in the messages ("CUnicastSocket::readBytes"). A buffer without data throws
// CNullPointerException "Error: buffer->getBufferPtr() is null!"; a negative
// count or offset, or a transfer that would pass the buffer's capacity
// (compared in 64 bits), throws CParamException.
#pragma once

#include "tessik/base/CBuffer.h"

namespace tessik::internal {

void checkReadRequest(const char *operation, const CBufferRef &buffer, int bytesToRead);
void checkWriteRequest(const char *operation, const CBufferRef &buffer, int bytesToWrite, int offset);

} // namespace tessik::internal
