/*
 * Builds exceptions that carry a kind, an error number and a message inside the object, and throws
 * them by value. CException's constructors go through fill, which sets all three and points
 * m_data.m_message at the object's own buffer. Formatted text is then appended by
 * concatVarArgsMessage, or written over the message by setSystemErrorAndMessage. fill must come
 * first, since appending starts at the zero that ends the current text.
 */
#include "tessik/base/CException.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tessik {

bool CException::gInTerminateHandler = false;

CException::CException() { fill(0, 0, nullptr); }

CException::CException(ExceptionType type) { fill(kinds::ofType(type), 0, nullptr); }

CException::CException(ExceptionType type, const char *format, ...) {
    fill(kinds::ofType(type), 0, nullptr);
    va_list args;
    va_start(args, format);
    concatVarArgsMessage(format, args);
    va_end(args);
}

CException::CException(ExceptionType type, int error, const char *message) {
    fill(kinds::ofType(type), error, message);
}

CException::CException(ExceptionType type, int error) {
    fill(kinds::ofType(type), 0, nullptr);
    setSystemErrorAndMessage(error);
}

CException::CException(const ExceptionKind &kind) { fill(kind.word(), 0, nullptr); }

CException::CException(const ExceptionKind &kind, const char *message) { fill(kind.word(), 0, message); }

CException::CException(const CExceptionData &data) { fill(data.m_type, data.m_error, data.m_message); }

// A memberwise copy would leave m_data.m_message pointing into other's buffer, which may be gone
// by the time the copy is read; fill points it at this object's buffer.
CException::CException(const CException &other) {
    fill(other.m_data.m_type, other.m_data.m_error, other.m_messageBuffer);
}

CException &CException::operator=(const CException &other) {
    fill(other.m_data.m_type, other.m_data.m_error, other.m_messageBuffer);
    return *this;
}

CException::~CException() = default;

void CException::fill(uint32_t kind, int32_t error, const char *text) {
    m_data.m_type = kind;
    m_data.m_error = error;
    m_data.m_message = m_messageBuffer;
    // On self-assignment text is this very buffer, and clearing it would lose the message.
    // Otherwise strncpy writes at most kMessageCapacity - 1 characters, so the zero set in the
    // last byte ends even a cut text.
    if (text != m_messageBuffer) {
        m_messageBuffer[0] = '\0';
        m_messageBuffer[kMessageCapacity - 1] = '\0';
        if (text != nullptr) {
            std::strncpy(m_messageBuffer, text, kMessageCapacity - 1);
        }
    }
    // The flag is not copied: an exception made or assigned from a silent one starts out not
    // silent.
    m_silentException = false;
}

void CException::concatMessage(const char *format, ...) {
    va_list args;
    va_start(args, format);
    concatVarArgsMessage(format, args);
    va_end(args);
}

void CException::concatVarArgsMessage(const char *format, va_list args) {
    // The room counts the terminating zero, so an appended message stops at
    // 1022 characters; at 1022 or more nothing is appended.
    const size_t length = std::strlen(m_messageBuffer);
    const size_t lastRoom = kMessageCapacity - 1;
    // With 1000 characters held, the size passed to vsnprintf is 23: up to 22 new characters and
    // the zero, which reaches the limit of 1022.
    if (format == nullptr || length + 1 >= lastRoom) {
        return;
    }
    std::vsnprintf(m_messageBuffer + length, lastRoom - length, format, args);
}

void CException::setSystemErrorAndMessage(int error) {
    m_data.m_error = error;
    char text[256];
    // This form of strerror_r returns the text's address, which need not be the local array, so
    // the returned pointer is the one to print.
    const char *description = strerror_r(error, text, sizeof text);
    std::snprintf(m_messageBuffer, kMessageCapacity, "System Error = %d {%s}", error, description);
}

// Throws a copy typed as CException, made by the copy constructor, so its message pointer stays
// valid after this object is destroyed.
void CException::Throw() const { throw CException(*this); }

void CException::constructAndThrow(const CExceptionData &data, const char * /*file*/, int /*line*/) {
    CException exception(data);
    // The suffix follows the received text, so "disk full" becomes "disk full (remote exception)";
    // a text near the limit cuts it short.
    exception.concatMessage(" (remote exception)");
    exception.Throw();
}

void CException::InstallTerminateHandler() { std::set_terminate(&CException::terminateHandler); }

// A terminate handler must not return, and abort satisfies that.
void CException::terminateHandler() { std::abort(); }

// The formatting constructor of each subclass.
#define TESSIK_DEFINE_EXCEPTION(Name, Base)                                                                            \
    Name::Name(ExceptionType type, const char *format, ...) : Base(type) {                                             \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        concatVarArgsMessage(format, args);                                                                            \
        va_end(args);                                                                                                  \
    }

// For the classes directly on CException, Base(type) has already set the kind and an empty
// message, so the formatted text starts at the first character.
TESSIK_DEFINE_EXCEPTION(CParamException, CException)
TESSIK_DEFINE_EXCEPTION(CNullPointerException, CException)
TESSIK_DEFINE_EXCEPTION(CIOException, CException)
TESSIK_DEFINE_EXCEPTION(CFileException, CIOException)
TESSIK_DEFINE_EXCEPTION(CSocketException, CException)
TESSIK_DEFINE_EXCEPTION(CMutexException, CException)
TESSIK_DEFINE_EXCEPTION(CSemaphoreException, CException)
TESSIK_DEFINE_EXCEPTION(CSharedMemoryException, CException)
TESSIK_DEFINE_EXCEPTION(CSignalException, CException)
TESSIK_DEFINE_EXCEPTION(CUtilityException, CException)
TESSIK_DEFINE_EXCEPTION(CQuorvelEventException, CException)

#undef TESSIK_DEFINE_EXCEPTION

} // namespace tessik
