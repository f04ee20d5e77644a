/*
 * Puts the same accounting around the core operations of each kind: read and write time the core
 * call, then add its result to an atomic count, and throughput divides the count by the time. The
 * timer lock is held just to start, stop, reset or read the timer and not across the core call, so
 * throughput can answer while a read blocks. The URL is held twice, as the shared object and as an
 * owned platform URL, and setURL replaces both together.
 */
#include "tessik/io/CInputOutputStream.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"

namespace tessik {

namespace {

// Times one core operation: the timer runs from construction to destruction,
// so an operation that throws stops it too.
class CoreTiming {
  public:
    CoreTiming(std::mutex &lock, CTimer &timer) : m_lock(lock), m_timer(timer) {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_timer.start();
    }
    CoreTiming(const CoreTiming &) = delete;
    CoreTiming &operator=(const CoreTiming &) = delete;
    ~CoreTiming() {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_timer.stop();
    }

  private:
    std::mutex &m_lock;
    CTimer &m_timer;
};

} // namespace

CInputOutputStream::CInputOutputStream() = default;

CInputOutputStream::~CInputOutputStream() {
    if (m_platformURL != nullptr) {
        CFRelease(m_platformURL);
    }
}

void CInputOutputStream::reset() {
    throwIfNull(this, "this");
    {
        const std::lock_guard<std::mutex> guard(m_timerLock);
        m_timer.reset();
    }
    coreReset();
    m_byteCount.store(0);
}

int CInputOutputStream::read(CBufferRef &buffer) {
    throwIfNull(this, "this");
    int count;
    {
        // The inner scope stops the timer before the bytes are counted. When coreRead throws, the
        // time spent is kept and the count stays as it was.
        const CoreTiming timing(m_timerLock, m_timer);
        count = coreRead(buffer);
    }
    m_byteCount.fetch_add(count);
    return count;
}

int CInputOutputStream::write(const CBufferRef &buffer, int count) {
    throwIfNull(this, "this");
    const int capacity = buffer->getCapacity();
    // Checked before the timer starts, so a refused count changes neither time nor byte count. A
    // count equal to the capacity passes.
    if (count < 0 || count > capacity) {
        CParamException(CException::kParamError,
                        "write count must lie between 0 and the buffer capacity: count = %d, buffer capacity = %d",
                        count, capacity)
            .Throw();
    }
    int written;
    {
        const CoreTiming timing(m_timerLock, m_timer);
        written = coreWrite(buffer, count);
    }
    m_byteCount.fetch_add(written);
    return written;
}

void CInputOutputStream::renameStream(const CURLRef &) {
    CParamException(CException::kParamError, "renameStream Unimplemented for this stream type").Throw();
}

void CInputOutputStream::deleteStream() {
    CParamException(CException::kParamError, "deleteStream Unimplemented for this stream type").Throw();
}

double CInputOutputStream::throughput() {
    throwIfNull(this, "this");
    double seconds;
    {
        const std::lock_guard<std::mutex> guard(m_timerLock);
        seconds = m_timer.seconds();
    }
    // With no time measured the answer is 0.0 rather than a division by zero; 1000 bytes in 0.5
    // seconds give 2000.0.
    return seconds > 0.0 ? double(m_byteCount.load()) / seconds : 0.0;
}

void CInputOutputStream::shutdown() { throwIfNull(this, "this"); }

CFURLRef CInputOutputStream::getURL() const {
    throwIfNull(this, "this");
    if (m_url.isNull()) {
        CSharedObject::LogNullRef();
    }
    return m_platformURL;
}

CURLRef CInputOutputStream::getURLRef() const {
    throwIfNull(this, "this");
    return m_url;
}

void CInputOutputStream::setURL(const CURLRef &url) {
    // CURL hands out no platform URL of its own: the stream keeps one made
    // from the same text.
    CFURLRef platformURL = CFURLCreateWithString(nullptr, url->getString(false)->getStringRef(), nullptr);
    // Tested before the old URL is released, so text that the platform cannot parse leaves both
    // members unchanged.
    throwIfNull(platformURL, "m_urlRef");
    if (m_platformURL != nullptr) {
        CFRelease(m_platformURL);
    }
    // The Create call hands over a reference, so it is stored without a retain.
    m_platformURL = platformURL;
    m_url = url;
}

} // namespace tessik
