// tessik::CException: the one exception type of the framework.
//
// An exception carries a kind word (the type in the top byte, then three
// subtype bytes), an error number and a message of at most 1023 characters
// held inside the object: building, appending to and copying an exception
// allocate nothing. Subclasses (CExceptionSubclasses.h) only name the family
// of a failure where it is built; every exception is raised through Throw(),
// which throws a plain CException, so callers catch `const CException&`.
#pragma once

#include <cstdarg>
#include <cstdint>

// The contents of an exception without the class: kind word, error number
// and a pointer to the message text.
struct SExceptionData {
    uint32_t m_type = 0;
    int32_t m_error = 0;
    const char *m_message = nullptr;
};

struct CExceptionData : SExceptionData {};

namespace tessik {

class CException {
  public:
    // The failure type: the top byte of the kind word. 0 is the placeholder.
    enum ExceptionType : uint8_t {
        kNoFailure = 0,
        kParamError = 1,
        kNullPointerError = 2, // also named semaphores and shared memory
        kIOError = 3,          // files, FIFOs, streams
        kSocketError = 5,
        kThreadError = 6, // mutexes, conditions and POSIX threads
        kEventError = 7,
        kMovieError = 8,
        kSignalError = 10,
        kPeerError = 12, // the peer of an inter-process channel
    };

    // The four kind bytes in the order type, subtype 1, subtype 2, subtype 3.
    // Converts from and to the 32-bit kind word (type most significant).
    struct ExceptionKind {
        uint8_t bytes[4] = {0, 0, 0, 0};

        constexpr ExceptionKind() = default;
        constexpr ExceptionKind(uint32_t word) // NOLINT: kinds are written as words
            : bytes{uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)} {}
        constexpr uint32_t word() const {
            return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
        }
        constexpr uint8_t type() const { return bytes[0]; }
        friend constexpr bool operator==(const ExceptionKind &a, const ExceptionKind &b) {
            return a.word() == b.word();
        }
    };

    static constexpr int kMessageCapacity = 1024; // including the terminating zero

    CException();
    explicit CException(ExceptionType type);
    [[gnu::format(printf, 3, 4)]] CException(ExceptionType type, const char *format, ...);
    CException(ExceptionType type, int error, const char *message);
    CException(ExceptionType type, int error);
    CException(const ExceptionKind &kind);
    CException(const ExceptionKind &kind, const char *message);
    explicit CException(const CExceptionData &data);
    CException(const CException &other);
    CException &operator=(const CException &other);
    virtual ~CException();

    [[gnu::format(printf, 2, 3)]] void concatMessage(const char *format, ...);
    [[gnu::format(printf, 2, 0)]] void concatVarArgsMessage(const char *format, va_list args);
    void setSystemErrorAndMessage(int error);

    const CExceptionData &getData() const { return m_data; }
    ExceptionKind getKind() const { return ExceptionKind(m_data.m_type); }
    ExceptionType getType() const { return ExceptionType(m_data.m_type >> 24); }
    long getError() const { return m_data.m_error; }
    const char *getMessage() const { return m_messageBuffer; }
    bool notPlaceholder() const { return getType() != kNoFailure; }
    void setSilentException(bool silent) { m_silentException = silent; }
    bool isSilentException() const { return m_silentException; }
    void printMessage() const {}

    // Throws a copy of this exception as a plain CException.
    [[noreturn]] void Throw() const;
    // Throws the exception described by data, its message marked " (remote exception)".
    [[noreturn]] static void constructAndThrow(const CExceptionData &data, const char *file, int line);

    static void InstallTerminateHandler();
    [[noreturn]] static void terminateHandler();

    static bool gInTerminateHandler;

  private:
    void fill(uint32_t kind, int32_t error, const char *text);

    CExceptionData m_data;
    char m_messageBuffer[kMessageCapacity];
    bool m_silentException = false;
};

} // namespace tessik
