// A shared memory block's size as a buffer's capacity: refused with
// CParamException "a buffer holds at most 2147483647 bytes (%lu)" when it is
// larger than a buffer can hold.
#pragma once

namespace tessik::internal {

int bufferCapacity(unsigned long size);

} // namespace tessik::internal
