// Raising the exception of a failed system call: the family's subclass (it
// names the failure where it is built), the error number and the message
// "System Error = %d {%s}" followed directly by the formatted text.
#pragma once

#include "tessik/base/CException.h"

#include <cstdarg>

namespace tessik::internal {

template <class Exception>
[[noreturn, gnu::format(printf, 3, 4)]] void throwSystemError(CException::ExceptionType type, int error,
                                                              const char *format, ...) {
    Exception exception(type);
    exception.setSystemErrorAndMessage(error);
    va_list args;
    va_start(args, format);
    exception.concatVarArgsMessage(format, args);
    va_end(args);
    exception.Throw();
}

} // namespace tessik::internal
