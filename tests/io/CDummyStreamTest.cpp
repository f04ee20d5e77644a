#include "tessik/io/internal/CDummyStream.h"

#include "tests/io/support/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using stream_test::urlOf;
using tessik::CBuffer;
using tessik::CBufferRef;

namespace {

class CCountedDummy : public CDummyStream {
  public:
    using CDummyStream::CDummyStream;
    long long bytes() const { return byteCount(); }
};

using DummyRef = tessik::CSharedObjectRef<CCountedDummy>;

DummyRef dummy(long long size) { return new CCountedDummy(urlOf("dummy://x"), size); }

} // namespace

TEST(DummyStream, AnUnboundedStreamTakesAndGivesEverythingAndNeverEnds) {
    const DummyRef stream = dummy(0);
    CBufferRef buffer(new CBuffer(10240, true));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(stream->write(buffer, 10240), 10240);
        EXPECT_EQ(stream->bytes(), 10240LL * i);
    }
    EXPECT_EQ(stream->read(buffer), 10240);
    EXPECT_EQ(stream->streamSize(), 0);
    EXPECT_FALSE(stream->endOfStream());
}

TEST(DummyStream, WritesStopAtTheSizeUntilReset) {
    const DummyRef stream = dummy(100);
    CBufferRef buffer(new CBuffer(40, true));
    EXPECT_EQ(stream->write(buffer, 40), 40);
    EXPECT_EQ(stream->write(buffer, 40), 40);
    EXPECT_FALSE(stream->endOfStream());
    EXPECT_EQ(stream->write(buffer, 40), 20);
    EXPECT_TRUE(stream->endOfStream());
    EXPECT_EQ(stream->write(buffer, 40), 0);

    stream->setPosition(50);
    EXPECT_TRUE(stream->endOfStream()) << "setPosition changes nothing";
    stream->reset();
    EXPECT_FALSE(stream->endOfStream());
    EXPECT_EQ(stream->write(buffer, 40) + stream->write(buffer, 40) + stream->write(buffer, 40), 100);
}

TEST(DummyStream, ReadsCountTheCapacityAndLeaveTheBytesAlone) {
    const DummyRef stream = dummy(100);
    CBufferRef buffer(new CBuffer(64, false));
    std::memset(buffer->getModifiablePtr(), 'k', 64);
    EXPECT_EQ(stream->read(buffer), 64);
    EXPECT_EQ(stream->read(buffer), 36);
    EXPECT_EQ(stream->read(buffer), 0);
    EXPECT_EQ(std::vector<char>(buffer->getBufferPtr(), buffer->getBufferPtr() + 64), std::vector<char>(64, 'k'));

    const DummyRef thousand = dummy(1000);
    CBufferRef large(new CBuffer(4096, true));
    EXPECT_EQ(thousand->read(large), 1000);
    EXPECT_TRUE(thousand->endOfStream());
    EXPECT_EQ(thousand->read(large), 0);
}

TEST(DummyStream, ASizeBelowThePositionOrBelowZeroNeverAnswersANegativeCount) {
    const DummyRef stream = dummy(100);
    CBufferRef buffer(new CBuffer(80, true));
    EXPECT_EQ(stream->read(buffer), 80);
    stream->setStreamSize(50);
    EXPECT_EQ(stream->streamSize(), 50);
    EXPECT_EQ(stream->read(buffer), 0);
    EXPECT_TRUE(stream->endOfStream());

    stream->setStreamSize(-5);
    EXPECT_EQ(stream->streamSize(), 0);
    EXPECT_EQ(stream->read(buffer), 80);
    EXPECT_EQ(dummy(-7)->streamSize(), 0);
}
