// Raising the framework's exceptions with a kind word and a formatted
// message, and reporting an exception that a destructor swallows.
//
// Each raise builds the family's subclass (it names the failure where it is
// built) with the whole kind word (tessik/base/ExceptionKinds.h); a bare
// failure type is refused at compile time, since it would read as a word
// with an empty top byte. throwSystemError sets the error number and the
// message "System Error = %d {%s}", then appends the formatted text directly;
// throwFailure gives the formatted text alone; throwStatus carries a
// platform call's status.
#pragma once

#include "tessik/base/CException.h"

#include <cstdarg>

namespace tessik::internal {

// Sets *error and its description on exception when error is given, then
// appends the formatted text.
[[gnu::format(printf, 3, 0)]] void describeFailure(CException &exception, const int *error, const char *format,
                                                   va_list args);

template <class Exception>
[[noreturn, gnu::format(printf, 3, 4)]] void throwSystemError(CException::ExceptionKind kind, int error,
                                                              const char *format, ...) {
    Exception exception(kind);
    va_list args;
    va_start(args, format);
    describeFailure(exception, &error, format, args);
    va_end(args);
    exception.Throw();
}

template <class Exception>
[[noreturn, gnu::format(printf, 2, 3)]] void throwFailure(CException::ExceptionKind kind, const char *format, ...) {
    Exception exception(kind);
    va_list args;
    va_start(args, format);
    describeFailure(exception, nullptr, format, args);
    va_end(args);
    exception.Throw();
}

// A platform call that answered a failure status: the error number is the
// status, the message "error: " followed directly by the formatted text.
template <class Exception>
[[noreturn, gnu::format(printf, 3, 4)]] void throwStatus(CException::ExceptionKind kind, int status, const char *format,
                                                         ...) {
    CExceptionData data;
    data.m_type = kind.word();
    data.m_error = status;
    data.m_message = "error: ";
    Exception exception(data);
    va_list args;
    va_start(args, format);
    exception.concatVarArgsMessage(format, args);
    va_end(args);
    exception.Throw();
}

template <class Exception>
void throwSystemError(CException::ExceptionType type, int error, const char *format, ...) = delete;
template <class Exception> void throwFailure(CException::ExceptionType type, const char *format, ...) = delete;

// Writes "where: message" and a line feed to the standard error stream.
void reportSwallowedException(const char *where, const CException &exception) noexcept;

} // namespace tessik::internal
