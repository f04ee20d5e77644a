#include "tessik/io/CInputOutputStream.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/io/internal/CDummyStream.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/io/support/StreamTestSupport.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>

using tessik::testing::thrown;

using stream_test::urlOf;
using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CSharedObjectRef;

namespace {

// A stream whose core operations answer scripted counts, or throw.
class CScriptedStream : public tessik::CInputOutputStream {
  public:
    CScriptedStream() { setURL(urlOf("dummy://0")); }
    void script(std::deque<int> answers) { m_answers = std::move(answers); }
    void failNext() { m_fail = true; }
    long long bytes() const { return byteCount(); }
    int coreCalls() const { return m_calls; }
    bool wasReset() const { return m_reset; }

    void setPosition(long long) override {}
    void setStreamSize(long long) override {}
    long long streamSize() override { return 0; }
    bool endOfStream() override { return false; }

  protected:
    void coreReset() override { m_reset = true; }
    int coreRead(CBufferRef &) override { return answer(); }
    int coreWrite(const CBufferRef &, int) override { return answer(); }

  private:
    int answer() {
        ++m_calls;
        if (m_fail) {
            m_fail = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            tessik::CIOException(tessik::CException::ExceptionKind(tessik::kinds::kFileRead), "core failed").Throw();
        }
        const int next = m_answers.front();
        m_answers.pop_front();
        return next;
    }

    std::deque<int> m_answers;
    bool m_fail = false;
    bool m_reset = false;
    int m_calls = 0;
};

using ScriptedRef = CSharedObjectRef<CScriptedStream>;

} // namespace

TEST(InputOutputStream, ReadsAndWritesAddTheirCountsUntilReset) {
    ScriptedRef stream(new CScriptedStream);
    CBufferRef buffer(new CBuffer(100, true));
    stream->script({100, 0, 50, 7});
    EXPECT_EQ(stream->read(buffer), 100);
    EXPECT_EQ(stream->read(buffer), 0);
    EXPECT_EQ(stream->read(buffer), 50);
    EXPECT_EQ(stream->bytes(), 150);
    EXPECT_EQ(stream->write(buffer, 7), 7);
    EXPECT_EQ(stream->bytes(), 157);
    EXPECT_GT(stream->throughput(), 0.0);

    stream->reset();
    EXPECT_TRUE(stream->wasReset());
    EXPECT_EQ(stream->bytes(), 0);
    EXPECT_EQ(stream->throughput(), 0.0);
}

TEST(InputOutputStream, ThroughputWithoutElapsedTimeIsZero) {
    ScriptedRef stream(new CScriptedStream);
    const double value = stream->throughput();
    EXPECT_FALSE(std::isnan(value));
    EXPECT_EQ(value, 0.0);
}

TEST(InputOutputStream, ACoreOperationThatThrowsStopsTheTimerAndAddsNothing) {
    ScriptedRef stream(new CScriptedStream);
    CBufferRef buffer(new CBuffer(16, true));
    stream->script({16});
    stream->read(buffer);
    stream->failNext();
    EXPECT_EQ(thrown([&] { stream->write(buffer, 16); }), "0x03020300 core failed");
    EXPECT_EQ(stream->bytes(), 16);
    const double before = stream->throughput();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stream->throughput(), before) << "the timer kept running after the failure";
}

TEST(InputOutputStream, AWriteBeyondTheBufferIsRefusedBeforeTheCore) {
    ScriptedRef stream(new CScriptedStream);
    CBufferRef buffer(new CBuffer(8, true));
    EXPECT_EQ(thrown([&] { stream->write(buffer, 9); }),
              "0x01000000 write count must lie between 0 and the buffer capacity: count = 9, buffer capacity = 8");
    EXPECT_EQ(thrown([&] { stream->write(buffer, -1); }),
              "0x01000000 write count must lie between 0 and the buffer capacity: count = -1, buffer capacity = 8");
    EXPECT_EQ(thrown([&] { stream->write(CBufferRef(), 0); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
    EXPECT_EQ(stream->coreCalls(), 0);
    EXPECT_EQ(stream->throughput(), 0.0);
}

TEST(InputOutputStream, TheURLIsSharedAndItsPlatformURLHasTheSameText) {
    const CURLRef url = urlOf("dummy://1000");
    tessik::CInputOutputStreamRef stream(new CDummyStream(url, 1000));
    const CURLRef held = stream->getURLRef();
    EXPECT_TRUE(*held == *url);
    EXPECT_EQ(stream->getURLRef().get(), held.get());
    EXPECT_STREQ(tessik::CString(CFURLGetString(stream->getURL())).getCharPtr(), "dummy://1000");
}

TEST(InputOutputStream, RenamingAndDeletingAreRefusedByTheBase) {
    ScriptedRef stream(new CScriptedStream);
    EXPECT_EQ(thrown([&] { stream->renameStream(urlOf("dummy://1")); }),
              "0x01000000 renameStream Unimplemented for this stream type");
    EXPECT_EQ(thrown([&] { stream->deleteStream(); }), "0x01000000 deleteStream Unimplemented for this stream type");
}

TEST(InputOutputStreamConcurrency, ThroughputMayBeReadWhileAnotherThreadWrites) {
    tessik::CInputOutputStreamRef stream(new CDummyStream(urlOf("dummy://0"), 0));
    CBufferRef buffer(new CBuffer(4096, false));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            stream->write(buffer, 4096);
        }
        done.store(true);
    });
    double last = 0.0;
    while (!done.load()) {
        last = stream->throughput();
        EXPECT_FALSE(std::isnan(last));
    }
    writer.join();
    EXPECT_GT(stream->throughput(), 0.0);
}
