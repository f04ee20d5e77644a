/*
 * Tests the tracking of C++ objects derived from DebugObject, from new through retain and release
 * to the return of their memory. Unlike a malloc block, an object has one 80-byte record, placed
 * behind it, so the object pointer is also the start of the memory. Objects share the switches and
 * notifiers with the block allocator, and AllocatorTest sets the switches for each test here. A
 * damaged signature makes the final release keep the memory, which the test must then unregister
 * and return by hand.
 */
#include "tests/debug/support/DebugAllocationsTestSupport.h"
#include "tests/plugins/chain/StackCrawlChain.h"
#include "tests/support/CapturedOutput.h"

#include "tessik/debug/DebugAllocations.h"
#include "tessik/debug/DebugObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessik::testing::AllocatorTest;
using tessik::testing::CapturedOutput;
using tessik::testing::hex;
using tessik::testing::Notification;
using tessik::testing::processId;
using tessik::testing::ScopedRecorder;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The smallest useful subclass: its name appears in leak reports and its description in the retain
// and release log.
class Tracked : public DebugObject {
  public:
    std::string description() const override { return "a tracked object"; }

    // Makes the class larger than DebugObject, so a record placed by the size of the base class
    // would land inside the object.
    char payload[24] = {};
};

} // namespace

using DebugObjects = AllocatorTest;

TEST_F(DebugObjects, AnObjectIsTrackedWithItsRecordBehindIt) {
    ScopedRecorder recorder;
    auto *object = new Tracked;
    const DebugBlockInfo *info = debugAllocations_getObjCBlockPointer(object);
    ASSERT_NE(info, nullptr);
    // The position depends on the size of the most derived class, which is the size that new
    // passes on.
    EXPECT_EQ(reinterpret_cast<const char *>(info), reinterpret_cast<const char *>(object) + sizeof(Tracked));
    EXPECT_EQ(info->signature, 0x53546D70u);
    EXPECT_EQ(info->size, sizeof(Tracked));
    EXPECT_EQ(info->address, reinterpret_cast<uintptr_t>(object));
    EXPECT_EQ(debugAllocations_getObjCBlockSize(object), sizeof(Tracked));
    EXPECT_EQ(debugAllocations_checkObjCBlockIntegrity(object, nullptr), 1);

    object->release();
    // With one record the overhead is 80 bytes, not the 160 of a malloc block.
    const unsigned long size = sizeof(Tracked) + 80;
    EXPECT_EQ(recorder.calls(),
              (std::vector<Notification>{{1, object, size, recorder.refcon()}, {2, object, size, recorder.refcon()}}));
}

TEST_F(DebugObjects, AnObjectMadeWhileTrackingIsOffIsNotRegistered) {
    debugAllocations_setDoTrackAllocations(0);
    auto *object = new Tracked;
    // For an object without an entry the lookup gives null, so callers must test the result before
    // using it.
    EXPECT_EQ(debugAllocations_getObjCBlockPointer(object), nullptr);
    object->release();
}

TEST_F(DebugObjects, LeakedObjectsAreReportedWithTheirClassUnlessIgnored) {
    auto *leaked = new Tracked;
    auto *ignored = new Tracked;
    ignored->ignoreLeaks();

    CapturedOutput output;
    // On just around the direct call, so the report comes while both objects are alive and the
    // output is captured.
    debugAllocations_setDoCheckAtExit(1);
    debugAllocations_checkForLeaks();
    debugAllocations_setDoCheckAtExit(0);
    const std::string &text = output.standardOutput();
    EXPECT_THAT(text, HasSubstr("\n*** Objective-C memory leaks found\n----------------------------------\n"
                                "\n*** Leak of ObjC Class called '(anonymous namespace)::Tracked' (" +
                                std::to_string(sizeof(Tracked)) +
                                " bytes in size) allocated at address = " + hex(leaked) + "\n"));
    // The ignored object is left out of the list and also out of the totals checked next.
    EXPECT_THAT(text, Not(HasSubstr(hex(ignored))));
    // The bytes are those of the object without its record. The totals cover the shared registry,
    // so an object leaked by an earlier test would change them.
    EXPECT_THAT(
        text, HasSubstr("MEMORY LEAKS FOUND: Block count: 1, Bytes leaked: " + std::to_string(sizeof(Tracked)) + "\n"));
    EXPECT_THAT(output.standardError(), HasSubstr("\t1. 0x"));

    // Reporting a leak releases nothing, so both objects are still valid here.
    leaked->release();
    ignored->release();
}

TEST_F(DebugObjects, ADamagedRecordKeepsTheObject) {
    auto *object = new Tracked;
    DebugBlockInfo *info = debugAllocations_getObjCBlockPointer(object);
    // One wrong signature is enough for the check to fail when the last reference goes.
    info->signature = 0x01020304;

    CapturedOutput output;
    object->release();
    EXPECT_EQ(output.standardOutput(), "*** debugAllocations_checkObjCBlockIntegrity[" + processId() +
                                           "]: POSSIBLE BUFFER OVERRUN: signature not valid, the block at " +
                                           hex(object) +
                                           " will not be freed.\n*** Allocation Stack for the object with the buffer "
                                           "overrun\n");
    // The refused object also stays in the registry, with its record where it was.
    EXPECT_EQ(debugAllocations_getObjCBlockPointer(object), info);

    // The memory was kept: take it out of the registry, then give it back as
    // an unknown object is given back while tracking is off.
    info->signature = 0x53546D70;
    // Returns the size held for the object. The entry must go before the memory does, or the
    // registry would point to freed memory.
    EXPECT_EQ(debugAllocations_removeObjCTrackInternal(object), sizeof(Tracked));
    debugAllocations_setDoTrackAllocations(0);
    // Calling operator delete directly returns the memory without running a destructor, which a
    // delete expression would do.
    DebugObject::operator delete(object);
}

TEST_F(DebugObjects, TracedRetainsAndReleasesAreLoggedWithTheirStacks) {
    auto *object = new Tracked;
    // The first argument switches logging on and the second is the number of stack lines: two for
    // a retain, none for a release.
    object->trackRetain(1, 2);
    object->trackRelease(1, 0);
    CapturedOutput output;
    // The calls are made from the end of a chain of known functions, so the names expected in the
    // stack are predictable.
    tessik::testing::chainOuter(
        [](void *context) {
            auto *traced = static_cast<DebugObject *>(context);
            traced->retain();
            // Balances the retain, so the object survives until the release at the end of the
            // test.
            traced->release();
        },
        object);
    // Logging goes off first, so the final release adds no entry.
    object->trackRetain(0, 0);
    object->trackRelease(0, 0);
    object->release();

    const std::string &log = output.standardError();
    EXPECT_THAT(log, HasSubstr("retain of object at " + hex(object) + ", description = a tracked object\n"));
    EXPECT_THAT(log, HasSubstr("\tretain stack =\n(\n    0x"));
    // Two lines: the function that retained, then the chain function that called it.
    EXPECT_THAT(log, HasSubstr("TracedRetainsAndReleasesAreLoggedWithTheirStacks"));
    EXPECT_THAT(log, HasSubstr("chainInnermost"));
    // The parenthesis matters: without it the text would also match chainInnermost, which is
    // expected.
    EXPECT_THAT(log, Not(HasSubstr("chainInner(")));
    EXPECT_THAT(log, HasSubstr("release of object at " + hex(object) + ", description = a tracked object\n"));
    EXPECT_THAT(log, Not(HasSubstr("release stack")));
}
