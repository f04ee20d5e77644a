/*
 * Checks when autoreleased objects are really released: at a drain, at the end of a thread, or
 * later when an exception passes through a pool. CTracked objects write their names to a log on
 * destruction, so the log shows both the moment and the order. Pools nest on a stack whose height
 * is depth().
 */
#include "platform/objc/NSAutoreleasePool.h"
#include "platform/objc/NSObject.h"

#include "tests/support/TrackedObject.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using tessik::testing::CTracked;

TEST(NSAutoreleasePool, DrainReleasesWhatWasAutoreleasedInIt) {
    std::vector<std::string> log;
    // Holds two references, from new and from retain(). The pool takes one away, so the object
    // outlives the drain.
    NSObject *kept = (new CTracked(log, "kept"))->retain();
    {
        NSAutoreleasePool pool;
        EXPECT_EQ(NSAutoreleasePool::depth(), 1);
        (new CTracked(log, "temporary"))->autorelease();
        kept->autorelease();
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, std::vector<std::string>{"temporary"});
    EXPECT_EQ(kept->retainCount(), 1);
    kept->release();
    EXPECT_EQ(NSAutoreleasePool::depth(), 0);
}

TEST(NSAutoreleasePool, DrainingAnOuterPoolDrainsInnerPoolsFirst) {
    std::vector<std::string> log;
    auto *outer = new NSAutoreleasePool;
    (new CTracked(log, "outer"))->autorelease();
    auto *inner = new NSAutoreleasePool;
    (new CTracked(log, "inner"))->autorelease();
    // The inner pool is still open and lies above the outer one, so it is emptied first.
    outer->drain();
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(NSAutoreleasePool::depth(), 0);
    delete inner; // already drained: nothing more happens
    delete outer;
    EXPECT_EQ(log.size(), 2u);
}

TEST(NSAutoreleasePoolConcurrency, ObjectsWithoutAPoolGoWhenTheThreadEnds) {
    std::vector<std::string> log;
    // join() waits for the thread's end, after which the log can be read without a race.
    std::thread([&] { (new CTracked(log, "orphan"))->autorelease(); }).join();
    EXPECT_EQ(log, std::vector<std::string>{"orphan"});
}

TEST(NSAutoreleasePool, AnExceptionLeavingAPoolLeavesItsObjectsToThePoolBelow) {
    std::vector<std::string> log;
    NSAutoreleasePool outer;
    NSObject *raised = nullptr;
    try {
        NSAutoreleasePool inner;
        NSAutoreleasePool innermost;
        (new CTracked(log, "innermost"))->autorelease();
        raised = (new CTracked(log, "raised"))->autorelease();
        throw raised;
    } catch (NSObject *caught) {
        EXPECT_EQ(caught, raised);
        // The thrown object must still be alive in the handler. Both inner pools are gone, yet
        // their objects were handed to the outer pool instead of being released.
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(NSAutoreleasePool::depth(), 1);
        EXPECT_EQ(caught->retainCount(), 1);
    }
    outer.drain();
    // Last in, first out: "raised" was autoreleased after "innermost" and so goes first.
    EXPECT_EQ(log, (std::vector<std::string>{"raised", "innermost"}));
}
