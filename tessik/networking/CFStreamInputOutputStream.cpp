/*
 * Adapts a platform write stream to the framework's stream interface. The constructor takes the
 * stream over and opens it, coreWrite pushes bytes through it in a loop, and close or the
 * destructor ends it. m_opened is fixed at construction and m_closed is set once; together they
 * decide whether the platform stream still has to be closed.
 */
#include "tessik/networking/CFStreamInputOutputStream.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <cerrno>

namespace {

[[noreturn]] void throwWriteError(int error) {
    tessik::internal::throwSystemError<tessik::CFileException>(tessik::kinds::kFileWrite, error, "%s", "");
}

__CFWriteStream *checkedStream(__CFWriteStream *stream) {
    tessik::throwIfNull(stream, "stream");
    return stream;
}

} // namespace

// Members are initialised in declaration order, m_stream before m_opened, so a null stream throws
// before CFWriteStreamOpen is reached.
CFStreamInputOutputStream::CFStreamInputOutputStream(__CFWriteStream *stream)
    : m_stream(checkedStream(stream)), m_opened(CFWriteStreamOpen(stream) ? 1 : 0) {}

CFStreamInputOutputStream::~CFStreamInputOutputStream() {
    if (m_opened && !m_closed) {
        CFWriteStreamClose(m_stream);
    }
    // Released even when the open failed, since the reference was taken over at construction.
    CFRelease(m_stream);
}

void CFStreamInputOutputStream::setPosition(long long) { tessik::throwIfNull(this, "this"); }

void CFStreamInputOutputStream::setStreamSize(long long) { tessik::throwIfNull(this, "this"); }

long long CFStreamInputOutputStream::streamSize() {
    tessik::throwIfNull(this, "this");
    return -1;
}

bool CFStreamInputOutputStream::endOfStream() {
    tessik::throwIfNull(this, "this");
    return false;
}

void CFStreamInputOutputStream::shutdown() {
    tessik::throwIfNull(this, "this");
    CFWriteStreamWakeUp(m_stream);
}

void CFStreamInputOutputStream::close() {
    tessik::throwIfNull(this, "this");
    checkOpened();
    if (m_closed) {
        return;
    }
    // Set before the platform close, so that when checkError throws, neither a second close nor
    // the destructor closes the stream again.
    m_closed = true;
    CFWriteStreamClose(m_stream);
    checkError();
}

void CFStreamInputOutputStream::coreReset() {}

int CFStreamInputOutputStream::coreRead(tessik::CBufferRef &) { return -1; }

int CFStreamInputOutputStream::coreWrite(const tessik::CBufferRef &buffer, int count) {
    checkOpened();
    const auto *data = reinterpret_cast<const UInt8 *>(buffer->getBufferPtr());
    int written = 0;
    while (written < count) {
        const CFIndex step = CFWriteStreamWrite(m_stream, data + written, count - written);
        // Asked first, so that the platform's own code is the one thrown; EIO is left for a
        // negative step with no code behind it.
        checkError();
        if (step < 0) {
            throwWriteError(EIO);
        }
        // With count 10 and steps of 4 and then 0, the loop ends here and the answer is 4.
        if (step == 0) {
            break;
        }
        written += int(step);
    }
    return written;
}

void CFStreamInputOutputStream::checkOpened() const {
    if (!m_opened) {
        tessik::internal::throwFailure<tessik::CParamException>(tessik::kinds::kParam,
                                                                "Cannot write to unopenned stream");
    }
}

void CFStreamInputOutputStream::checkError() const {
    const CFStreamError error = CFWriteStreamGetError(m_stream);
    if (error.error != 0) {
        throwWriteError(error.error);
    }
}
