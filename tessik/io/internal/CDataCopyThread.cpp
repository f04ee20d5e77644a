/*
 * Copies one buffer per step, reading from the source and writing to the destination until
 * m_bytesDone reaches m_bytesToCopy. The step that finds the count reached signals completion
 * instead, so a copy of 0 bytes touches neither stream. The count is atomic because other threads
 * ask for it during the copy.
 */
#include "tessik/io/internal/CDataCopyThread.h"

#include "tessik/base/Guards.h"
#include "tessik/io/internal/CopySteps.h"

using tessik::internal::failIfEnded;

CDataCopyThread::CDataCopyThread(int bufferSize, long long count, const tessik::CInputOutputStreamRef &source,
                                 const tessik::CInputOutputStreamRef &destination,
                                 const tessik::CConditionalMutexRef &done)
    : m_bytesDone(0), m_bytesToCopy(count), m_buffer(new CTransferBuffer(bufferSize)), m_source(source),
      m_destination(destination), m_done(done) {}

CDataCopyThread::~CDataCopyThread() = default;

void CDataCopyThread::runOnce() {
    const int64_t done = m_bytesDone.load();
    if (done >= m_bytesToCopy) {
        tessik::internal::signalCopyDone(*m_done);
        exit();
        // exit only asks the thread to end, so this step must return itself.
        return;
    }
    failIfEnded(*m_source, done, m_bytesToCopy);
    // A destination that has ended would otherwise let the source be read
    // on to its end for nothing.
    failIfEnded(*m_destination, done, m_bytesToCopy);
    // With 10 bytes to copy and a buffer of 4, the steps end at 4, 8 and 10, and a fourth one
    // signals.
    const int count = tessik::internal::readIntoBuffer(*m_source, m_buffer, done, m_bytesToCopy);
    tessik::internal::writeWhole(*m_destination, m_buffer, count, m_bytesDone, m_bytesToCopy);
}

long long CDataCopyThread::bytesCompleted() {
    tessik::throwIfNull(this, "this");
    return m_bytesDone.load();
}
