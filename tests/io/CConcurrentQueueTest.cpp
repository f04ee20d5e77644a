#include "tessik/io/CConcurrentQueue.h"

#include "tessik/io/CTransferBuffer.h"

#include "tests/support/ConcurrencyTestSupport.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using tessik::testing::thrown;

using Queue = tessik::CConcurrentQueue<CTransferBufferRef>;

namespace {

// A wait that must run out; short, so the tests stay quick.
constexpr double kShortWait = 0.05;

void push(Queue &queue, const CTransferBufferRef &buffer) {
    queue.lock(Queue::kUnconditional, 0.0);
    queue.pushBack(buffer);
    queue.unlock();
}

} // namespace

TEST(ConcurrentQueueConcurrency, TheLockStatesFollowWhatTheQueueHolds) {
    Queue queue;
    EXPECT_FALSE(queue.lock(Queue::kQueueNotEmpty, kShortWait)) << "a new queue is empty";
    ASSERT_TRUE(queue.lock(Queue::kQueueEmpty, kShortWait));
    EXPECT_TRUE(queue.isEmpty());
    queue.pushBack(new CTransferBuffer(16));
    queue.unlock();

    EXPECT_FALSE(queue.lock(Queue::kQueueEmpty, kShortWait)) << "the queue holds a buffer";
    ASSERT_TRUE(queue.lock(Queue::kQueueNotEmpty, 1.0));
    EXPECT_FALSE(queue.isEmpty());
    queue.unlock();
    EXPECT_FALSE(queue.lock(Queue::kQueueEmpty, kShortWait)) << "a release without a change keeps the value";

    ASSERT_TRUE(queue.lock(Queue::kUnconditional, 0.0)) << "the plain lock takes a queue that holds a buffer";
    queue.popFront();
    queue.unlock();
    EXPECT_TRUE(queue.lock(Queue::kQueueEmpty, 0.0)) << "emptied, the value is 1 again";
    queue.unlock();
    EXPECT_TRUE(queue.lock(Queue::kUnconditional, 0.0)) << "and the plain lock takes an empty queue";
    queue.unlock();
}

TEST(ConcurrentQueueConcurrency, ElementsComeOutInTheOrderTheyWentIn) {
    Queue queue;
    const CTransferBufferRef first(new CTransferBuffer(1));
    const CTransferBufferRef second(new CTransferBuffer(2));
    EXPECT_TRUE(queue.looksEmpty());
    push(queue, first);
    push(queue, second);
    for (const CTransferBufferRef &expected : {first, second}) {
        EXPECT_FALSE(queue.looksEmpty());
        ASSERT_TRUE(queue.lock(Queue::kQueueNotEmpty, 1.0));
        EXPECT_EQ(queue.front().get(), expected.get());
        queue.popFront();
        queue.unlock();
    }
    EXPECT_TRUE(queue.looksEmpty());
}

TEST(ConcurrentQueueConcurrency, AnUnlimitedWaitEndsWhenAnotherThreadAddsAnElement) {
    Queue queue;
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pushed.store(true);
        push(queue, new CTransferBuffer(8));
    });
    ASSERT_TRUE(queue.lock(Queue::kQueueNotEmpty, 0.0));
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(queue.front()->getCapacity(), 8);
    queue.popFront();
    queue.unlock();
    producer.join();
}

TEST(ConcurrentQueueConcurrency, ASecondTakerWaitsAfterTheLastElementIsTaken) {
    Queue queue;
    push(queue, new CTransferBuffer(4));
    ASSERT_TRUE(queue.lock(Queue::kQueueNotEmpty, 1.0));
    std::atomic<int> secondTaker{-1};
    std::thread taker([&] { secondTaker.store(queue.lock(Queue::kQueueNotEmpty, 0.2) ? 1 : 0); });
    queue.popFront();
    queue.unlock();
    taker.join();
    EXPECT_EQ(secondTaker.load(), 0);
}

TEST(ConcurrentQueueConcurrency, DestroyingTheQueueReleasesWhatItHolds) {
    const CTransferBufferRef buffer(new CTransferBuffer(4));
    {
        Queue queue;
        push(queue, buffer);
        EXPECT_EQ(buffer->CountReferences(), 2);
    }
    EXPECT_EQ(buffer->CountReferences(), 1);
}

TEST(ConcurrentQueueConcurrency, MisuseIsRefused) {
    Queue queue;
    EXPECT_EQ(thrown([&] { queue.pushBack(new CTransferBuffer(4)); }),
              "0x01000000 the queue must be locked to reach its elements");
    EXPECT_EQ(thrown([&] { queue.unlock(); }), "0x01000000 the queue must be locked to reach its elements");
    EXPECT_EQ(thrown([&] { queue.lock(Queue::lockStates(3), 1.0); }), "0x01000000 lock state must be 0, 1 or 2 (3)");
    queue.lock(Queue::kUnconditional, 0.0);
    EXPECT_EQ(thrown([&] { queue.front(); }), "0x01000000 the queue is empty");
    EXPECT_EQ(thrown([&] { queue.popFront(); }), "0x01000000 the queue is empty");
    queue.unlock();
}
