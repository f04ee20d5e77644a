#include "tessik/networking/CFStreamInputOutputStream.h"

#include "tests/support/Exceptions.h"
#include "tests/support/ScriptedWriteStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using tessik::testing::thrown;

using tessik::testing::ScriptedWriteStream;
using Calls = std::vector<std::string>;

namespace {

constexpr int kBufferSize = 10240;

std::string writeError(int error) {
    return "0x03020400 System Error = " + std::to_string(error) + " {" + std::strerror(error) + "}";
}

const std::string kUnopened = "0x01000000 Cannot write to unopenned stream";

// A scripted stream under an adapter. The test keeps a reference of its own
// to the stream, so that the stream's record outlives the adapter, and checks
// at the end that the adapter gave its reference back.
struct Adapted {
    explicit Adapted(ScriptedWriteStream *scripted) : stream(scripted) {
        CFRetain(stream->ref());
        adapter = new CFStreamInputOutputStream(stream->ref());
    }
    Adapted(const Adapted &) = delete;
    Adapted &operator=(const Adapted &) = delete;
    ~Adapted() {
        adapter = nullptr;
        EXPECT_EQ(CFGetRetainCount(stream->ref()), 1) << "the adapter releases its stream";
        CFRelease(stream->ref());
    }

    ScriptedWriteStream *stream;
    tessik::CSharedObjectRef<CFStreamInputOutputStream> adapter;
};

tessik::CBufferRef lettersBuffer() {
    tessik::CBufferRef buffer = new tessik::CBuffer(kBufferSize, false);
    for (int i = 0; i < kBufferSize; ++i) {
        buffer->getModifiablePtr()[i] = char('a' + i % 26);
    }
    return buffer;
}

// What a write of the whole buffer answers: its count, or what it throws.
std::string outcomeOfWrite(CFStreamInputOutputStream &adapter, const tessik::CBufferRef &buffer, int count) {
    std::string outcome;
    const std::string failure = thrown([&] { outcome = std::to_string(adapter.write(buffer, count)); });
    return outcome.empty() ? failure : outcome;
}

TEST(CFStreamInputOutputStreamTest, WriteHandsTheBytesOnAsTheStreamTakesThem) {
    struct Case {
        const char *name;
        std::deque<ScriptedWriteStream::Answer> answers;
        std::string outcome;
        Calls writes;
        size_t taken;
    };
    const std::vector<Case> cases = {
        {"all at once", {}, "10240", {"write 10240"}, 10240},
        {"4000 a call", {{4000}, {4000}, {4000}}, "10240", {"write 10240", "write 6240", "write 2240"}, 10240},
        {"nothing more after 4000", {{4000}, {0}}, "4000", {"write 10240", "write 6240"}, 4000},
        {"an error code", {{4000}, {100, ENOSPC}}, writeError(ENOSPC), {"write 10240", "write 6240"}, 4100},
        {"a negative result", {{-1}}, writeError(EIO), {"write 10240"}, 0},
        {"a negative result with its code", {{-1, EPIPE}}, writeError(EPIPE), {"write 10240"}, 0},
    };
    const tessik::CBufferRef buffer = lettersBuffer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Adapted adapted(new ScriptedWriteStream(true, c.answers));
        EXPECT_EQ(outcomeOfWrite(*adapted.adapter, buffer, kBufferSize), c.outcome);
        Calls expected = {"open"};
        expected.insert(expected.end(), c.writes.begin(), c.writes.end());
        EXPECT_EQ(adapted.stream->calls, expected);
        EXPECT_EQ(adapted.stream->written, std::string(buffer->getBufferPtr(), c.taken));
    }
}

TEST(CFStreamInputOutputStreamTest, AWriteOfNoBytesDoesNotReachTheStream) {
    Adapted adapted(new ScriptedWriteStream);
    EXPECT_EQ(adapted.adapter->write(lettersBuffer(), 0), 0);
    EXPECT_EQ(adapted.stream->calls, Calls{"open"});
}

TEST(CFStreamInputOutputStreamTest, AnUnopenedStreamRefusesWritesAndIsNeverClosed) {
    Adapted adapted(new ScriptedWriteStream(false));
    for (int count : {0, 100}) {
        EXPECT_EQ(outcomeOfWrite(*adapted.adapter, lettersBuffer(), count), kUnopened);
    }
    EXPECT_EQ(thrown([&] { adapted.adapter->close(); }), kUnopened);
    adapted.adapter = nullptr;
    EXPECT_EQ(adapted.stream->calls, Calls{"open"});
}

TEST(CFStreamInputOutputStreamTest, TheStreamIsClosedOnceByCloseOrByTheDestructor) {
    {
        Adapted adapted(new ScriptedWriteStream);
        adapted.adapter = nullptr;
        EXPECT_EQ(adapted.stream->calls, (Calls{"open", "close"}));
    }
    Adapted adapted(new ScriptedWriteStream);
    adapted.adapter->close();
    adapted.adapter->close();
    adapted.adapter = nullptr;
    EXPECT_EQ(adapted.stream->calls, (Calls{"open", "close"}));
}

TEST(CFStreamInputOutputStreamTest, CloseThrowsTheFailureTheStreamReports) {
    Adapted adapted(new ScriptedWriteStream(true, {}, ECONNRESET));
    EXPECT_EQ(thrown([&] { adapted.adapter->close(); }), writeError(ECONNRESET));
}

TEST(CFStreamInputOutputStreamTest, ItCannotBeReadAndHasNoSizeOrEnd) {
    Adapted adapted(new ScriptedWriteStream);
    tessik::CBufferRef buffer = lettersBuffer();
    EXPECT_EQ(adapted.adapter->read(buffer), -1);
    EXPECT_EQ(std::string(buffer->getBufferPtr(), 3), "abc");
    adapted.adapter->setPosition(5);
    adapted.adapter->setStreamSize(5);
    adapted.adapter->reset();
    EXPECT_EQ(adapted.adapter->streamSize(), -1);
    EXPECT_FALSE(adapted.adapter->endOfStream());
    EXPECT_EQ(adapted.stream->calls, Calls{"open"});
}

TEST(CFStreamInputOutputStreamTest, ShutdownWakesTheStream) {
    Adapted adapted(new ScriptedWriteStream);
    adapted.adapter->shutdown();
    EXPECT_EQ(adapted.stream->calls, (Calls{"open", "wake"}));
}

TEST(CFStreamInputOutputStreamTest, ANullStreamIsRefused) {
    EXPECT_EQ(thrown([] { CFStreamInputOutputStream stream(nullptr); }), "0x02000000 Error: stream is null!");
}

} // namespace
