// The stand-in's answer to a programming error that the platform answers by
// stopping the process (a NULL object, an index outside a text): it writes
// "<call> <problem>" to the standard error stream ("CFRelease called with
// NULL") and aborts.
#pragma once

namespace platform {

[[noreturn]] void stopOnMisuse(const char *call, const char *problem);

} // namespace platform
