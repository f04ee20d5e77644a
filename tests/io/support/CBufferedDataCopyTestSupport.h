// Helpers shared by the copy-engine tests: the copier variants to run each
// test with, test data, streams that misbehave on purpose, and a thread in a
// network namespace of its own for listening streams.
#pragma once

#include "tessik/base/CException.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/io/CBufferedDataCopy.h"
#include "tessik/io/CInputOutputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <net/if.h>
#include <ostream>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace copy_test {

using CopierRef = tessik::CSharedObjectRef<tessik::CBufferedDataCopy>;

// A buffer count for NewBufferedDataCopy: 1 makes the one-thread copier,
// more the two-thread one.
struct Variant {
    int32_t bufferCount;
    const char *name;
};

inline const Variant kVariants[] = {{1, "OneThread"}, {2, "TwoThreads"}, {4, "FourBuffers"}};

inline std::string variantName(const ::testing::TestParamInfo<Variant> &info) { return info.param.name; }

inline void PrintTo(const Variant &variant, std::ostream *out) { *out << variant.name; }

inline std::string ranOutOfData(long long done, long long total) {
    return "Read stream ran out of data before all bytes processed, amount done: " + std::to_string(done) +
           ", total: " + std::to_string(total);
}

inline const std::string kThreadTerminated = "thread terminated due to exception";

// Bytes that differ from their neighbours, so a lost or moved block shows.
inline std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = char((i * 131) ^ (i >> 9));
    }
    return bytes;
}

// A stream that neither ends nor fails, for the tests to override.
class CTestStream : public tessik::CInputOutputStream {
  public:
    void setPosition(long long) override {}
    void setStreamSize(long long) override {}
    long long streamSize() override { return 0; }
    bool endOfStream() override { return false; }

  protected:
    void coreReset() override {}
    int coreRead(tessik::CBufferRef &) override { return 0; }
    int coreWrite(const tessik::CBufferRef &, int) override { return 0; }
};

// A destination that takes at most chunk bytes a write and, once it holds
// limit bytes, takes none, without ever ending. Read received() only after
// the copy has completed or failed.
class CTrickleStream : public CTestStream {
  public:
    CTrickleStream(int chunk, size_t limit) : m_chunk(chunk), m_limit(limit) {}
    const std::string &received() const { return m_received; }

  protected:
    int coreWrite(const tessik::CBufferRef &buffer, int count) override {
        const int taken = int(std::min({size_t(count), size_t(m_chunk), m_limit - m_received.size()}));
        m_received.append(buffer->getBufferPtr(), size_t(taken));
        return taken;
    }

  private:
    int m_chunk;
    size_t m_limit;
    std::string m_received;
};

// A source whose reads wait until open() is called, then read nothing and
// end the stream.
class CGateStream : public CTestStream {
  public:
    void open() { m_open.store(true); }
    bool endOfStream() override { return m_ended.load(); }

  protected:
    int coreRead(tessik::CBufferRef &) override {
        while (!m_open.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_ended.store(true);
        return 0;
    }

  private:
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_ended{false};
};

// Sets lo up in the calling thread's network namespace.
inline bool bringLoopbackUp() {
    const int control = socket(AF_INET, SOCK_DGRAM, 0);
    if (control < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(control, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        up = ioctl(control, SIOCSIFFLAGS, &request) == 0;
    }
    const int error = errno;
    close(control);
    errno = error;
    return up;
}

// Runs body on a thread moved into a network namespace of its own in which
// only lo is up, so that a listening stream listens on 127.0.0.1 (threads
// the body starts share the namespace). Answers why no namespace could be
// made, or an empty string once the body has run.
inline std::string inOwnNetworkNamespace(const std::function<void()> &body) {
    std::string unavailable;
    std::thread runner([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            unavailable = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        if (!bringLoopbackUp()) {
            unavailable = std::string("cannot bring lo up: ") + std::strerror(errno);
            return;
        }
        try {
            body();
        } catch (const tessik::CException &e) {
            ADD_FAILURE() << "CException 0x" << std::hex << e.getKind().word() << ": " << e.getMessage();
        }
    });
    runner.join();
    return unavailable;
}

#define TESSIK_IN_OWN_NETWORK_NAMESPACE(...)                                                                           \
    do {                                                                                                               \
        const std::string unavailable_ = copy_test::inOwnNetworkNamespace(__VA_ARGS__);                                \
        if (!unavailable_.empty()) {                                                                                   \
            GTEST_SKIP() << "no network namespace for this test: " << unavailable_;                                    \
        }                                                                                                              \
    } while (false)

} // namespace copy_test
