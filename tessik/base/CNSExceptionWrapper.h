// CNSExceptionWrapper: an object-framework exception that carries a
// framework exception, for code where only object-framework exceptions may
// travel; tessik::convertAndRaise raises a framework exception so.
//
// A wrapper's name is "CNSExceptionWrapper"; its reason is "type = T,
// error = E, message = M" with the kind word T in unsigned decimal, the error
// number E in signed decimal and the message M; its user information holds
// "error" (the error number), "type", "subtype1", "subtype2" and "subtype3"
// (the four kind bytes, most significant first) as numbers, and "message" as
// a string (the message read as UTF-8, or as Mac Roman when it is not UTF-8).
// It keeps its own copy of the framework exception (pException), deleted
// with the wrapper; the caller keeps its own. A wrapper is raised as an
// NSException (NSException.h: handlers catch `NSException *`).
//
// convertAndRaise does nothing for a placeholder (type 0), so a worker's kept
// exception may be passed to it unconditionally. A null exception throws
// tessik::CNullPointerException "Error: exception is null!"; nothing else
// here throws a framework exception.
#pragma once

#include "platform/objc/NSException.h"
#include "tessik/base/CException.h"

#include <memory>

class CNSExceptionWrapper : public NSException {
  public:
    // initWithCException: the wrapper has one reference, its creator's.
    explicit CNSExceptionWrapper(const tessik::CException *exception);

    // A new wrapper, autoreleased.
    static CNSExceptionWrapper *exceptionWithCException(const tessik::CException *exception);
    // Raises a new, autoreleased wrapper.
    [[noreturn]] static void raiseWithCException(const tessik::CException *exception);

    const tessik::CException *pException() const { return m_pException.get(); }

  private:
    explicit CNSExceptionWrapper(const tessik::CException &exception);

    std::unique_ptr<const tessik::CException> m_pException;
};

namespace tessik {

void convertAndRaise(const CException *exception);

} // namespace tessik
