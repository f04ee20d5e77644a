#include "tessik/io/internal/CQueuedIOThread.h"

#include "tessik/base/Guards.h"
#include "tessik/io/internal/CopySteps.h"

#include <chrono>
#include <thread>

namespace {
// The longest a worker waits for a buffer before it looks at its exit
// request again.
constexpr double kBufferWaitSeconds = 1.0;
constexpr auto kSpinTime = std::chrono::microseconds(50);
} // namespace

CQueuedIOThread::CQueuedIOThread(Queue &inputQueue, Queue &outputQueue, const tessik::CInputOutputStreamRef &stream,
                                 action whatToDo, long long count, const tessik::CConditionalMutexRef &done)
    : m_inputQueue(inputQueue), m_outputQueue(outputQueue), m_stream(stream), m_action(whatToDo), m_bytesDone(0),
      m_bytesToCopy(count), m_done(done) {}

CQueuedIOThread::~CQueuedIOThread() = default;

void CQueuedIOThread::runOnce() {
    const int64_t done = m_bytesDone.load();
    if (done >= m_bytesToCopy) {
        if (m_action == kWriteAction) {
            tessik::internal::signalCopyDone(*m_done);
        }
        exit();
        return;
    }
    tessik::internal::failIfEnded(*m_stream, done, m_bytesToCopy);
    CTransferBufferRef buffer = takeBuffer();
    if (buffer.isNull()) {
        return;
    }
    if (m_action == kReadAction) {
        m_bytesDone.fetch_add(tessik::internal::readIntoBuffer(*m_stream, buffer, done, m_bytesToCopy));
    } else {
        tessik::internal::writeWhole(*m_stream, buffer, buffer->getValidCount(), m_bytesDone, m_bytesToCopy);
    }
    giveBuffer(buffer);
}

long long CQueuedIOThread::bytesCompleted() {
    tessik::throwIfNull(this, "this");
    return m_bytesDone.load();
}

CTransferBufferRef CQueuedIOThread::takeBuffer() {
    // Waking a sleeping thread takes tens of microseconds, longer than a
    // buffer of a fast stream takes to fill or empty: when the other worker
    // is about to hand one over, waiting awake keeps both of them moving.
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    while (m_inputQueue.looksEmpty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    if (!m_inputQueue.lock(Queue::kQueueNotEmpty, kBufferWaitSeconds)) {
        return nullptr;
    }
    CTransferBufferRef buffer = m_inputQueue.front();
    m_inputQueue.popFront();
    m_inputQueue.unlock();
    return buffer;
}

void CQueuedIOThread::giveBuffer(const CTransferBufferRef &buffer) {
    m_outputQueue.lock(Queue::kUnconditional, 0.0);
    m_outputQueue.pushBack(buffer);
    m_outputQueue.unlock();
}
