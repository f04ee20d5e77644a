/*
 * Puts the system error into the exception first and appends the formatted text, closing the
 * argument list before Throw because control does not come back.
 */
#include "tessik/networking/internal/SocketError.h"

#include "tessik/base/CExceptionSubclasses.h"

#include <cstdarg>

namespace tessik::internal {

void throwSocketError(int error, const char *format, ...) {
    CSocketException exception(CException::kSocketError);
    exception.setSystemErrorAndMessage(error);
    va_list args;
    va_start(args, format);
    exception.concatVarArgsMessage(format, args);
    va_end(args);
    exception.Throw();
}

} // namespace tessik::internal
