/*
 * Drives the tracking allocator through its C interface and compares returned values, captured
 * output and notifier calls with what is expected. A block starts 80 bytes into its memory, behind
 * its record, and an 80-byte copy of that record follows it; the tests read, damage and repair
 * these areas directly. The registry, the switches and the notifier list are shared by the whole
 * process. A test therefore repairs what it damaged before its last debug_free, because a block
 * that fails the integrity check is refused and stays registered. AllocatorTest resets the
 * switches around its tests, but not the registry.
 */
#include "tests/debug/support/DebugAllocationsTestSupport.h"
#include "tests/support/CapturedOutput.h"

#include "tessik/debug/DebugAllocations.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using tessik::testing::AllocatorTest;
using tessik::testing::CapturedOutput;
using tessik::testing::hex;
using tessik::testing::Notification;
using tessik::testing::processId;
using tessik::testing::ScopedRecorder;

namespace {

// A size of 0 gives true without reading. The shrinking case of the realloc test relies on this:
// going from 16 to 8 copies 8 bytes and leaves 8 - 8 = 0 to compare.
bool allBytesAre(const void *address, unsigned long size, unsigned char value) {
    const auto *bytes = static_cast<const unsigned char *>(address);
    for (unsigned long i = 0; i < size; ++i) {
        if (bytes[i] != value) {
            return false;
        }
    }
    return true;
}

// Tail of the line printed when debug_free or debug_realloc refuses a pointer. The tests put the
// fixed start and the address in front of it and match the text literally, so a change of wording
// in the allocator breaks them.
const std::string kKeptLine = " is a bad address or there was a problem finding it in the tracking list. It was not "
                              "freed.\n";

} // namespace

using DebugAllocations = AllocatorTest;

// The 32-byte request occupies 80 + 32 + 80 = 192 bytes: the record at block - 80, the user bytes
// at block and the copy at block + 32.
TEST_F(DebugAllocations, ABlockCarriesItsRecordInFrontAndACopyBehind) {
    CapturedOutput output;
    auto *block = static_cast<unsigned char *>(debug_malloc(32));
    ASSERT_NE(block, nullptr);
    // 80 is a multiple of 16, so a record of that size in front keeps the 16-byte alignment of the
    // memory it starts in.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);

    const DebugBlockInfo *info = debugAllocations_getBlockPointer(block);
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(info), block - 80);
    EXPECT_EQ(info->signature, 0x53546D70u);
    EXPECT_EQ(info->secondSignature, 0x53546D70u);
    EXPECT_EQ(info->address, reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(info->size, 32u);
    EXPECT_GT(info->depth, 0u);
    EXPECT_LE(info->depth, 14u);
    EXPECT_EQ(info->ignoreLeaks, 0u);
    // All 80 bytes must agree, since the integrity check takes a difference for an overrun.
    // Whatever changes a field after allocation has to write it in both places.
    EXPECT_EQ(std::memcmp(info, block + 32, 80), 0);
    EXPECT_TRUE(allBytesAre(block, 32, 0xBB));
    EXPECT_EQ(debugAllocations_getBlockSize(block), 32u);
    EXPECT_EQ(debugAllocations_checkBlockIntegrity(block, nullptr), 1);

    debug_free(block);
    EXPECT_EQ(output.standardOutput(), "");
}

TEST_F(DebugAllocations, AZeroSizeBlockIsTrackedAndFreed) {
    ScopedRecorder recorder;
    CapturedOutput output;
    void *block = debug_malloc(0);
    ASSERT_NE(block, nullptr);
    debug_free(block);

    char expected[128];
    // This message shows the address as %p prints it, not in the form made by hex.
    std::snprintf(expected, sizeof expected, "*** debugAllocations_addTrack[%s]: zero-length alloc, ptr = %p\n",
                  processId().c_str(), block);
    EXPECT_EQ(output.standardOutput(), expected);
    // Without user bytes both records are still there, so the allocation (kind 1) and the release
    // (kind 2) announce 80 + 0 + 80 = 160 bytes.
    EXPECT_EQ(recorder.calls(),
              (std::vector<Notification>{{1, block, 160, recorder.refcon()}, {2, block, 160, recorder.refcon()}}));
}

TEST_F(DebugAllocations, SizesThatDoNotFitIn32BitsGiveNull) {
    struct Case {
        unsigned long count;
        unsigned long size;
    };
    // 2^32 x 2^32 wraps to 0 in 64 bits; 2^20 x 2^12 is 2^32.
    const Case callocCases[] = {{1ul << 32, 1ul << 32}, {ULONG_MAX, 2}, {1ul << 20, 1ul << 12}, {1, UINT32_MAX - 159}};
    // A size must leave room for the 160 bytes of records: UINT32_MAX - 159 is 4294967136, and 160
    // more makes exactly 2^32. The first case shows why the multiplication itself needs an
    // overflow check: its wrapped product 0 would pass for a valid zero-size request.
    for (const Case &c : callocCases) {
        EXPECT_EQ(debug_calloc(c.count, c.size), nullptr) << c.count << " x " << c.size;
    }
    EXPECT_EQ(debug_malloc(UINT32_MAX - 159), nullptr);
    EXPECT_EQ(debug_malloc(ULONG_MAX), nullptr);
    // With a null old pointer realloc acts as an allocation, so the same limit holds.
    EXPECT_EQ(debug_realloc(nullptr, UINT32_MAX), nullptr);
}

TEST_F(DebugAllocations, CallocZeroesTheBlock) {
    auto *block = static_cast<unsigned char *>(debug_calloc(10, 8));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(debugAllocations_getBlockSize(block), 80u);
    // A block from debug_malloc would hold 0xBB here.
    EXPECT_TRUE(allBytesAre(block, 80, 0));
    debug_free(block);
}

TEST_F(DebugAllocations, ReallocCopiesTheSmallerOfTheTwoSizesAndFreesTheOldBlock) {
    struct Case {
        unsigned long oldSize;
        unsigned long newSize;
    };
    for (const Case &c : {Case{16, 8}, Case{8, 16}}) {
        auto *old = static_cast<unsigned char *>(debug_malloc(c.oldSize));
        for (unsigned long i = 0; i < c.oldSize; ++i) {
            // The values 1 to 16 differ from the 0xBB fill, so a copied byte cannot be mistaken
            // for a fresh one.
            old[i] = static_cast<unsigned char>(i + 1);
        }
        // Installed after the old block was made, so the recorder sees two calls: the new
        // allocation, then the release of the old block.
        ScopedRecorder recorder;
        auto *block = static_cast<unsigned char *>(debug_realloc(old, c.newSize));
        ASSERT_NE(block, nullptr);
        const unsigned long copied = std::min(c.oldSize, c.newSize);
        for (unsigned long i = 0; i < copied; ++i) {
            EXPECT_EQ(block[i], i + 1) << i;
        }
        // Growing from 8 to 16 leaves bytes 8 to 15 with the fill of a new block; they are not
        // zeroed.
        EXPECT_TRUE(allBytesAre(block + copied, c.newSize - copied, 0xBB));
        EXPECT_EQ(debugAllocations_getBlockSize(block), c.newSize);
        ASSERT_EQ(recorder.calls().size(), 2u);
        // The release comes second because the contents must be copied while the old block still
        // exists. Its size counts both records: 16 + 160 = 176, then 8 + 160 = 168.
        EXPECT_EQ(recorder.calls()[1], (Notification{2, old, c.oldSize + 160, recorder.refcon()}));
        debug_free(block);
    }
    void *fresh = debug_realloc(nullptr, 4);
    EXPECT_EQ(debugAllocations_getBlockSize(fresh), 4u);
    debug_free(fresh);
}

TEST_F(DebugAllocations, ReallocKeepsTheContentsOfABlockMadeWhileTrackingWasOff) {
    debugAllocations_setDoTrackAllocations(0);
    auto *old = static_cast<char *>(debug_malloc(8));
    std::memcpy(old, "abcdefg", 8);
    // The record is written even with tracking off; what is missing is the registry entry. In this
    // mode the size can come from the record, which is how realloc below knows how much to copy.
    EXPECT_EQ(debugAllocations_getBlockPointer(old)->size, 8u);
    EXPECT_EQ(debugAllocations_getBlockSize(old), 8u);

    auto *grown = static_cast<char *>(debug_realloc(old, 16));
    EXPECT_STREQ(grown, "abcdefg");

    // With tracking on again, the untracked block is unknown: nothing is
    // read from it, and it is refused when freed.
    debugAllocations_setDoTrackAllocations(1);
    CapturedOutput output;
    EXPECT_EQ(debugAllocations_getBlockSize(grown), 0u);
    // An unknown old pointer does not make realloc fail. It returns a new block with nothing
    // copied and leaves the old memory alone.
    auto *tracked = static_cast<unsigned char *>(debug_realloc(grown, 32));
    EXPECT_TRUE(allBytesAre(tracked, 32, 0xBB));
    // The whole output is this one line, so the size query above printed nothing about the unknown
    // pointer.
    EXPECT_EQ(output.standardOutput(), "DebugMalloc: The pointer " + hex(grown) + kKeptLine);
    debug_free(tracked);
    // The block was refused while tracking was on, so tracking goes off again for its release.
    debugAllocations_setDoTrackAllocations(0);
    debug_free(grown);
}

TEST_F(DebugAllocations, PointersTheTrackerDoesNotKnowAreNeverRead) {
    // A plain malloc block, and one whose front forges a live record with a
    // size that would send an integrity check far past its end.
    auto *plain = static_cast<unsigned char *>(std::malloc(64));
    auto *forged = static_cast<unsigned char *>(std::malloc(80 + 64));
    DebugBlockInfo record{};
    record.signature = kDebugBlockSignature;
    record.secondSignature = kDebugBlockSignature;
    // Signatures and address are all consistent, so the record alone cannot give the forgery away;
    // the missing registry entry has to.
    record.address = reinterpret_cast<uintptr_t>(forged + 80);
    record.size = 0x80000000u;
    std::memcpy(forged, &record, sizeof record);

    for (unsigned char *address : {plain, forged + 80}) {
        // If realloc copied from the unknown pointer, 'x' bytes would show up where 0xBB is
        // expected below.
        std::memset(address, 'x', 64);
        CapturedOutput output;
        EXPECT_EQ(debugAllocations_getBlockSize(address), 0u);
        auto *block = static_cast<unsigned char *>(debug_realloc(address, 16));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(allBytesAre(block, 16, 0xBB));
        debug_free(block);
        EXPECT_EQ(output.standardOutput(), "DebugMalloc: The pointer " + hex(address) + kKeptLine);
    }
    // The allocator refused both pointers, so the test still owns this memory and returns it to
    // malloc, from the start of each allocation.
    std::free(plain);
    std::free(forged);
}

TEST_F(DebugAllocations, AWritePastTheEndIsAnOverrunAndTheBlockIsKept) {
    auto *block = static_cast<unsigned char *>(debug_malloc(16));
    const unsigned char saved = block[16];
    // Byte 16 is the first byte of the copy behind the block. Flipping all its bits changes it
    // whatever its value was.
    block[16] ^= 0xFF;

    CapturedOutput output;
    int problems = 0;
    EXPECT_EQ(debugAllocations_checkBlockIntegrity(block, &problems), 0);
    EXPECT_EQ(problems, 1);
    debugAllocations_checkBlockList();
    // A registered block that fails the check reports size 0, just like an unknown one.
    EXPECT_EQ(debugAllocations_getBlockSize(block), 0u);
    debug_free(block);

    const std::string overrun = "*** debugAllocations_checkBlockIntegrity[" + processId() +
                                "]: BUFFER OVERRUN: Block Info for " + hex(block) +
                                " doesn't match the cached copy!\n*** Allocation Stack for the object with the "
                                "buffer overrun\n";
    const std::string &text = output.standardOutput();
    // The first integrity check produced this text, so it must stand at the very start. The list
    // check and the refused release add theirs after it.
    EXPECT_EQ(text.find(overrun), 0u) << text;
    EXPECT_NE(text.find("*** debugAllocations_checkBlockList -- completed with 1 problems found\n"), std::string::npos);
    EXPECT_NE(text.find("DebugMalloc: The pointer " + hex(block) + kKeptLine), std::string::npos);
    EXPECT_NE(output.standardError().find("\t1. 0x"), std::string::npos);

    // The check keeps no memory of the damage: once the byte is back, the same block passes and
    // can be released.
    block[16] = saved;
    EXPECT_EQ(debugAllocations_checkBlockIntegrity(block, nullptr), 1);
    debug_free(block);
}

TEST_F(DebugAllocations, TheOverrunCheckTakesTheSizeFromTheRegistry) {
    auto *block = static_cast<unsigned char *>(debug_malloc(16));
    DebugBlockInfo *info = debugAllocations_getBlockPointer(block);
    // Trusting this size would compare a copy a gigabyte past the block.
    info->size = 0x40000000;

    CapturedOutput output;
    // The registry still says 16, so the copy is looked for at block + 16, where it is. It then
    // differs from the record in the changed size field, and that is reported as an overrun.
    EXPECT_EQ(debugAllocations_checkBlockIntegrity(block, nullptr), 0);
    EXPECT_NE(output.standardOutput().find("BUFFER OVERRUN: Block Info for " + hex(block)), std::string::npos);

    // Record and copy must agree again, or debug_free would keep the block.
    info->size = 16;
    debug_free(block);
}

TEST_F(DebugAllocations, ASecondFreeIsReportedAndReleasesNothing) {
    ScopedRecorder recorder;
    void *block = debug_malloc(8);
    debug_free(block);
    CapturedOutput output;
    debug_free(block);
    EXPECT_EQ(output.standardOutput(), "DebugMalloc: The pointer " + hex(block) + kKeptLine);
    // One allocation and one release; a second free that got through would have added a third
    // call.
    EXPECT_EQ(recorder.calls().size(), 2u);
}

TEST_F(DebugAllocations, AnInvalidSignatureIsReportedWithTheCallStack) {
    auto *block = static_cast<unsigned char *>(debug_malloc(8));
    DebugBlockInfo *info = debugAllocations_getBlockPointer(block);
    // The record now differs from its copy as well, yet the report names the signature, so that
    // test comes before the comparison.
    info->signature = 0x12345678;
    info->secondSignature = 0;

    CapturedOutput output;
    EXPECT_EQ(debugAllocations_checkBlockIntegrity(block, nullptr), 0);
    EXPECT_EQ(output.standardOutput(), "*** debugAllocations_checkBlockIntegrity[" + processId() +
                                           "]: signature not valid, the block at " + hex(block) +
                                           " will not be freed.\n*** CALL Stack for the object with the buffer "
                                           "overrun\n");
    const std::string &stack = output.standardError();
    // This is the stack of the current call, between its own start and end lines, and it goes to
    // standard error while the message goes to standard output.
    EXPECT_EQ(stack.find("\n--- Start DumpStackCrawl\n"), 0u);
    EXPECT_NE(stack.find("--- End DumpStackCrawl\n"), std::string::npos);

    info->signature = 0x53546D70;
    info->secondSignature = 0x53546D70;
    debug_free(block);
}

namespace {

// Filled in by inspectRelease through the refcon pointer, so it must outlive the time the notifier
// is installed.
struct ReleaseInspection {
    bool filled = false;
    std::string report;
};

// Looks at a plain block while its release is announced: the memory is still
// there, filled and marked freed.
void inspectRelease(short kind, void *address, unsigned long size, void *refcon) {
    // The notifier may already be installed when the block is allocated, and that call (kind 1)
    // must not be inspected.
    if (kind != 2) {
        return;
    }
    auto *inspection = static_cast<ReleaseInspection *>(refcon);
    // The announced size includes both records: for the 24-byte block it is 184, and 184 - 160
    // gives the 24 user bytes.
    inspection->filled = allBytesAre(address, size - 160, 0xDD);
    CapturedOutput output;
    // This calls back into the allocator from inside a release, so a notifier must be able to do
    // that without blocking.
    debugAllocations_checkBlockIntegrity(address, nullptr);
    inspection->report = output.standardOutput();
}

} // namespace

TEST_F(DebugAllocations, AReleasedBlockIsFilledAndMarkedBeforeItGoesBack) {
    ReleaseInspection inspection;
    // Installed before the allocation. Stomping is off here, so the 0xDD fill comes from tracking
    // alone.
    debugAllocations_installNotifier(inspectRelease, &inspection);
    void *block = debug_malloc(24);
    debug_free(block);
    debugAllocations_removeNotifier(inspectRelease);

    EXPECT_TRUE(inspection.filled);
    EXPECT_EQ(inspection.report.find("*** debugAllocations_checkBlockIntegrity[" + processId() +
                                     "]: HEY! this is a deallocated object (address = " + hex(block) + "!\n"),
              0u)
        << inspection.report;
}

TEST_F(DebugAllocations, StompingFillsBlocksReleasedAfterTrackingWasSwitchedOff) {
    for (signed char stomp : {0, 1}) {
        ReleaseInspection inspection;
        void *block = debug_malloc(8);
        // The block was registered while tracking was on, so its release is still announced, but
        // now the stomp switch alone decides whether it is filled.
        debugAllocations_setDoTrackAllocations(0);
        debugAllocations_setDoStompAllocations(stomp);
        debugAllocations_installNotifier(inspectRelease, &inspection);
        debug_free(block);
        debugAllocations_removeNotifier(inspectRelease);
        // The next round must register its block again, or its release would not be announced.
        debugAllocations_setDoTrackAllocations(1);
        EXPECT_EQ(inspection.filled, stomp != 0);
    }
}

TEST_F(DebugAllocations, NotifiersSeeAllocationsAlwaysAndReleasesOfTrackedBlocks) {
    ScopedRecorder recorder;
    void *tracked = debug_malloc(10);
    debug_free(tracked);
    debugAllocations_setDoTrackAllocations(0);
    void *untracked = debug_malloc(5);
    debug_free(untracked);

    void *refcon = recorder.refcon();
    // Sizes are 10 + 160 = 170 and 5 + 160 = 165: an untracked block has room for both records
    // too. Its release is missing from the list.
    EXPECT_EQ(
        recorder.calls(),
        (std::vector<Notification>{{1, tracked, 170, refcon}, {2, tracked, 170, refcon}, {1, untracked, 165, refcon}}));
}

TEST_F(DebugAllocations, NotifiersRunInInstallationOrderAndKeepTheirFirstReference) {
    std::vector<std::string> order;
    struct Named {
        std::vector<std::string> *order;
        std::string name;
    };
    Named first{&order, "first"};
    Named second{&order, "second"};
    Named ignored{&order, "ignored"};
    // Without captures the lambda converts to a plain function pointer, which is what the notifier
    // interface takes; its state arrives through refcon.
    auto named = [](short, void *, unsigned long, void *refcon) {
        auto *self = static_cast<Named *>(refcon);
        self->order->push_back(self->name);
    };
    // A notifier is identified by its function, so a second one needs a function of its own, not
    // just another refcon.
    auto other = [](short, void *, unsigned long, void *refcon) {
        auto *self = static_cast<Named *>(refcon);
        self->order->push_back(self->name + " too");
    };
    debugAllocations_installNotifier(named, &first);
    debugAllocations_installNotifier(other, &second);
    // This function is already installed, so the call changes nothing and the first reference
    // stays.
    debugAllocations_installNotifier(named, &ignored);
    debug_free(debug_malloc(1));
    debugAllocations_removeNotifier(named);
    debug_free(debug_malloc(1));
    debugAllocations_removeNotifier(other);
    debug_free(debug_malloc(1));

    // The first pair runs both notifiers twice, giving four entries. The second pair runs the
    // remaining one twice, and the third adds nothing.
    EXPECT_EQ(order,
              (std::vector<std::string>{"first", "second too", "first", "second too", "second too", "second too"}));
}

TEST_F(DebugAllocations, ListChecksRunBeforeEachAllocationAndRelease) {
    const std::string completed = "*** debugAllocations_checkBlockList -- completed with 0 problems found\n";
    debugAllocations_setDoCheckBlockListOnAllocation(1);
    {
        CapturedOutput output;
        void *block = debug_malloc(4);
        // Swapping the switches between the two calls makes each one account for one of the two
        // lines.
        debugAllocations_setDoCheckBlockListOnAllocation(0);
        debugAllocations_setDoCheckBlockListOnDeallocation(1);
        debug_free(block);
        // The check walks the shared registry, so a damaged block left behind by an earlier test
        // would raise the count and fail this one.
        EXPECT_EQ(output.standardOutput(), completed + completed);
    }
}

TEST_F(DebugAllocations, AStaleEntryAtTheAddressOfANewBlockIsReplaced) {
    void *block = debug_malloc(12);
    DebugBlockInfo *info = debugAllocations_getBlockPointer(block);
    CapturedOutput output;
    debugAllocations_addTrack(info, block, 12, 0, 1, 0);
    EXPECT_EQ(output.standardOutput(), "*** debugAllocations_addTrack[" + processId() + "]: Found the address " +
                                           hex(block) + " already in the list!\n");
    // The first removal returns the size and the second 0, which shows that the stale entry was
    // replaced and not kept beside the new one.
    EXPECT_EQ(debugAllocations_removeTrack(block, 0), 12u);
    EXPECT_EQ(debugAllocations_removeTrack(block, 0), 0u);
    // With no entry left debug_free would refuse the block, so the memory goes back directly. The
    // record is its start, hence info and not block.
    std::free(info);
}

TEST_F(DebugAllocations, IgnoringALeakMarksTheRecordAndItsCopy) {
    void *block = debug_malloc(20);
    debugAllocations_ignoreLeak(block);
    EXPECT_EQ(debugAllocations_getBlockPointer(block)->ignoreLeaks, 1u);
    // Setting the flag in the record alone would make the two differ and look like an overrun.
    EXPECT_EQ(debugAllocations_checkBlockIntegrity(block, nullptr), 1);
    debug_free(block);

    // The second argument sets the flag at allocation, without a later call.
    void *ignored = debug_malloc_ignore(4, 1);
    EXPECT_EQ(debugAllocations_getBlockPointer(ignored)->ignoreLeaks, 1u);
    debug_free(ignored);
}

TEST_F(DebugAllocations, IgnoreScopesNest) {
    // Both pairs of functions are mixed on purpose: two scopes are open for outer, one for inner
    // and none for after.
    ignoreLeakBegin();
    debugAllocations_ignoreLeakBegin();
    void *outer = debug_malloc(1);
    ignoreLeakEnd();
    void *inner = debug_malloc(1);
    debugAllocations_ignoreLeakEnd();
    void *after = debug_malloc(1);
    EXPECT_EQ(debugAllocations_getBlockPointer(outer)->ignoreLeaks, 1u);
    EXPECT_EQ(debugAllocations_getBlockPointer(inner)->ignoreLeaks, 1u);
    EXPECT_EQ(debugAllocations_getBlockPointer(after)->ignoreLeaks, 0u);
    for (void *block : {outer, inner, after}) {
        debug_free(block);
    }
}

TEST_F(DebugAllocations, AnUnbalancedScopeEndPrintsBothLinesAndChangesNothing) {
    CapturedOutput output;
    debugAllocations_ignoreLeakEnd();
    // This balanced pair must print nothing. Had the unmatched end taken a count to -1, the begin
    // would bring it to 0 and the end would complain again.
    ignoreLeakBegin();
    ignoreLeakEnd();
    EXPECT_EQ(output.standardOutput(),
              "*** debugAllocations_ignoreLeakEnd: can't decrement sIgnoreLeakScopeCount (already 0)\n"
              "*** debugAllocations_ignoreLeakEnd: can't decrement threadData->scopeCount (already 0)\n");
}

TEST_F(DebugAllocations, SwitchSettersReturnThePreviousValue) {
    // The switch keeps the value it is given, 5 or -1, and does not reduce it to 0 or 1.
    // AllocatorTest needs the returned old value to restore the switches.
    EXPECT_EQ(debugAllocations_setDoStompAllocations(5), 0);
    EXPECT_EQ(debugAllocations_getDoStompAllocations(), 5);
    EXPECT_EQ(debugAllocations_setDoStompAllocations(-1), 5);
    EXPECT_EQ(debugAllocations_gStompAllocations, -1);
    EXPECT_EQ(debugAllocations_getDoTrackAllocations(), 1);
    EXPECT_EQ(debugAllocations_getDoCheckAtExit(), 0);
}

TEST(DebugAllocationsUtilities, SafeStringCopyAlwaysTerminates) {
    struct Case {
        const char *source;
        unsigned long length;
        const char *expected;
    };
    // The length leaves out the terminator, so the buffer needs length + 1 bytes: {"xyz", 0} still
    // writes buffer[0]. A null source counts as an empty string.
    const Case cases[] = {{"abcdef", 3, "abc"}, {"ab", 5, "ab"}, {"", 2, ""}, {nullptr, 4, ""}, {"xyz", 0, ""}};
    for (const Case &c : cases) {
        char buffer[8];
        // Nonzero filler, so a terminator found below must have been written by the call.
        std::memset(buffer, 'Z', sizeof buffer);
        debugAllocations_safeStringCopy(buffer, c.source, c.length);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.length], '\0');
    }
}

TEST(DebugAllocationsUtilities, UptimeGoesForward) {
    const double first = uptimeInSeconds();
    const double second = uptimeInSeconds();
    // Equal values are accepted, as the clock may not advance between two calls.
    EXPECT_GT(first, 0.0);
    EXPECT_GE(second, first);
}
