/*
 * Checks what a tracking allocator prints and records: the leak report with its stacks, the block
 * dump, the overrun check and the report made at program exit. Tests within the process capture
 * the output around a single call and compare it with text built from the real block addresses.
 * Where a hang or a whole program run has to be observed, a forked child writes to an unlinked
 * temporary file that the parent reads after the child has ended. The last tests use several
 * threads to check that ignore scopes belong to one thread and that notifiers and list checks can
 * run beside allocations.
 */
#include "tests/debug/support/DebugAllocationsTestSupport.h"
#include "tests/plugins/chain/StackCrawlChain.h"
#include "tests/support/CapturedOutput.h"

#include "platform/objc/NSArray.h"
#include "platform/objc/NSAutoreleasePool.h"
#include "tessik/debug/DebugAllocations.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/Lines.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <latch>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using tessik::testing::AllocatorTest;
using tessik::testing::CapturedOutput;
using tessik::testing::hex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

using tessik::testing::linesOf;

namespace {

// Text as an extended regular expression matching it literally.
std::string escaped(const std::string &text) {
    std::string pattern;
    for (char c : text) {
        // For example, `f(void*)` becomes `f\(void\*\)`, so the parentheses and the star are
        // matched as plain characters.
        if (std::string_view("()*.[]+?{}|^$\\").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

// The leak report, with the switch it needs on only while it runs.
void checkForLeaks() {
    // With the switch off the report prints nothing at all, so it has to be set before the call.
    debugAllocations_setDoCheckAtExit(1);
    debugAllocations_checkForLeaks();
    debugAllocations_setDoCheckAtExit(0);
}

std::string readFile(int descriptor) {
    std::string text;
    char buffer[4096];
    // Parent and child share one file offset after a fork, so it stands where the child stopped
    // writing and must be moved back first.
    lseek(descriptor, 0, SEEK_SET);
    // Ends at end of file (0) and on a read error (-1), so the cast to size_t never sees a
    // negative value.
    for (ssize_t n; (n = read(descriptor, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

int temporaryFile() {
    // mkstemp replaces the X characters in place, so the name must be a writable array.
    char name[] = "/tmp/tessik-debug-XXXXXX";
    const int descriptor = mkstemp(name);
    // The file loses its name at once but lives on until the last descriptor for it is closed, so
    // nothing is left behind even if a test aborts.
    unlink(name);
    return descriptor;
}

struct ProgramRun {
    // The raw status from waitpid, to be read with the W macros. The initial -1 does not count as
    // a normal exit.
    int status = -1;
    std::string standardOutput;
    std::string standardError;
};

// Runs the helper program in the given mode with both output streams sent to files. Files, unlike
// pipes, cannot fill up and block the child while the parent is still waiting for it.
ProgramRun runExitReport(const char *mode) {
    const std::string program = TESSIK_TEST_PLUGINS "/tessik_test_exit_report";
    const int out = temporaryFile();
    const int err = temporaryFile();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execl(program.c_str(), program.c_str(), mode, static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stream buffers that the
        // child inherited from the test process.
        _exit(127);
    }
    ProgramRun run;
    waitpid(child, &run.status, 0);
    run.standardOutput = readFile(out);
    run.standardError = readFile(err);
    close(out);
    close(err);
    return run;
}

} // namespace

using DebugAllocationsReports = AllocatorTest;

TEST_F(DebugAllocationsReports, TheLeakReportShowsEachLeakWithItsAllocationStack) {
    void *block = nullptr;
    tessik::testing::chainOuter(tessik::testing::allocateBlockAction, &block);
    // Marked as ignored, so the report below still counts 1 block and 16 bytes, without these 8.
    void *ignored = debug_malloc_ignore(8, 1);

    CapturedOutput output;
    checkForLeaks();
    EXPECT_EQ(output.standardOutput(), "*** debugAllocations_checkBlockList -- completed with 0 problems found\n"
                                       "\n*** C/C++ memory leaks found\n----------------------------\n"
                                       "\n*** Leak of C/C++ block (16 bytes in size) allocated at address = " +
                                           hex(block) +
                                           "\n-----------------------------------------------------------\n"
                                           "debugAllocations_checkForLeaks: MEMORY LEAKS FOUND: Block count: 1, "
                                           "Bytes leaked: 16\n");

    // The first line is the allocating function, then the chain outwards.
    const auto &chain = tessik::testing::chainLines();
    // The stack goes to standard error while the report itself goes to standard output.
    const std::vector<std::string> stack = linesOf(output.standardError());
    const struct {
        const char *function;
        int line;
    } expected[] = {{"allocateBlockAction(void*)", chain.allocate},
                    {"chainInnermost(void (*)(void*), void*)", chain.innermost},
                    {"chainInner(void (*)(void*), void*)", chain.inner},
                    {"chainMiddle(void (*)(void*), void*)", chain.middle},
                    {"chainOuter(void (*)(void*), void*)", chain.outer}};
    // Only the five innermost frames are compared, as the callers of the chain follow them.
    ASSERT_GE(stack.size(), std::size(expected)) << output.standardError();
    for (size_t i = 0; i < std::size(expected); ++i) {
        // The whole line has to match: frame number from 1, address with 16 hex digits, function,
        // module, then file and line. The path before the file name may be anything without a
        // space.
        EXPECT_THAT(stack[i],
                    MatchesRegex("\t" + std::to_string(i + 1) + "\\. 0x[0-9a-f]{16}: tessik::testing::.*" +
                                 escaped(expected[i].function) + " \\(in tests_debug\\) [^ ]*StackCrawlChain\\.cpp:" +
                                 std::to_string(expected[i].line)));
    }

    debug_free(block);
    debug_free(ignored);
}

TEST_F(DebugAllocationsReports, OnlyZeroSizeLeaksStillReportNoLeaks) {
    void *block = debug_malloc(0);
    CapturedOutput output;
    checkForLeaks();
    EXPECT_THAT(output.standardOutput(),
                HasSubstr("\n*** Leak of C/C++ block (0 bytes in size) allocated at address = " + hex(block) + "\n"));
    // The block is listed above, and the closing line still says that there are no leaks.
    EXPECT_THAT(output.standardOutput(), HasSubstr("\n*** debugAllocations_checkForLeaks: no leaks found!\n"));
    debug_free(block);
}

TEST_F(DebugAllocationsReports, TheLeakReportDoesNothingWhileSwitchedOff) {
    void *block = debug_malloc(3);
    CapturedOutput output;
    debugAllocations_checkForLeaks();
    EXPECT_EQ(output.standardOutput(), "");
    EXPECT_EQ(output.standardError(), "");
    debug_free(block);
}

TEST_F(DebugAllocationsReports, BlocksMadeByStaticInitializersAreGlobal) {
    // Loading the library runs its static initializers, and the block allocated there is the one
    // that must be recognised as global.
    void *library = dlopen(TESSIK_TEST_PLUGINS "/libtessik_test_global_block.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto globalBlock = reinterpret_cast<void *(*)()>(dlsym(library, "tessikTestGlobalBlock"));
    ASSERT_NE(globalBlock, nullptr);
    void *global = globalBlock();
    void *local = debug_malloc(24);

    NSAutoreleasePool pool;
    NSArray *lines = nullptr;
    EXPECT_TRUE(debugAllocations_isGlobalObject(debugAllocations_getBlockPointer(global), &lines));
    ASSERT_NE(lines, nullptr);
    EXPECT_GT(lines->count(), 0u);
    EXPECT_FALSE(debugAllocations_isGlobalObject(debugAllocations_getBlockPointer(local), nullptr));

    const std::string localEntry = "-- C/C++ block\n-- signature\t= 0x53546d70\n-- address\t\t= " + hex(local) +
                                   "\n-- size\t\t\t= 24\n-- ignoreLeaks\t= NO\n";
    {
        CapturedOutput output;
        // With 1 the dump leaves global blocks out; with 0, further down, it includes them. Each
        // call has its own capture, so neither check sees the other's output.
        debugAllocations_dumpBlockList(1);
        EXPECT_THAT(output.standardOutput(), HasSubstr(localEntry));
        EXPECT_THAT(output.standardOutput(), HasSubstr("------------------------\n"));
        EXPECT_THAT(output.standardOutput(), Not(HasSubstr(hex(global))));
    }
    {
        CapturedOutput output;
        debugAllocations_dumpBlockList(0);
        EXPECT_THAT(output.standardOutput(), HasSubstr(localEntry));
        EXPECT_THAT(output.standardOutput(), HasSubstr("-- address\t\t= " + hex(global) + "\n-- size\t\t\t= 24\n"));
    }
    {
        CapturedOutput output;
        checkForLeaks();
        EXPECT_THAT(output.standardOutput(), HasSubstr("allocated at address = " + hex(local) + "\n"));
        // The leak report skips the global block too, although it has not been freed.
        EXPECT_THAT(output.standardOutput(), Not(HasSubstr(hex(global))));
    }
    debug_free(local);
}

namespace {

// Set only in the forked child, so it stays -1 in the test process.
int realOutput = -1;

// A standard output that allocates through the tracking allocator for every
// write, as a client's own stream may.
ssize_t writeThroughTheAllocator(void *, const char *bytes, size_t size) {
    // Calls back into the allocator while the allocator may be in the middle of printing. If that
    // nested call waited for a lock held by the printing code, the thread would block itself.
    void *copy = debug_malloc(size);
    std::memcpy(copy, bytes, size);
    const ssize_t written = write(realOutput, copy, size);
    debug_free(copy);
    return written;
}

} // namespace

TEST_F(DebugAllocationsReports, AllocationsMadeWhileTheAllocatorPrintsGoStraightThrough) {
    const int out = temporaryFile();
    const pid_t child = fork();
    if (child == 0) {
        // A deadlock ends the child instead of the test run.
        alarm(30);
        realOutput = out;
        // Only the write function is supplied; the null entries are read, seek and close.
        stdout = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, writeThroughTheAllocator, nullptr, nullptr});
        // Unbuffered, so each print reaches the write function while the allocator is still
        // printing, and the last line is already out when _exit skips the flush.
        setvbuf(stdout, nullptr, _IONBF, 0);
        auto *block = static_cast<unsigned char *>(debug_malloc(8));
        // Index 8 is the first byte after the 8-byte block. Flipping its bits changes it whatever
        // it held, and flipping them again below restores it, so the block is intact when freed.
        block[8] ^= 0xFF;
        debugAllocations_checkBlockList();
        checkForLeaks();
        block[8] ^= 0xFF;
        debug_free(block);
        std::puts("done");
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string text = readFile(out);
    close(out);
    // A hang shows up here as a child ended by the alarm's signal.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_THAT(text, HasSubstr("BUFFER OVERRUN: Block Info for "));
    EXPECT_THAT(text, HasSubstr("*** debugAllocations_checkBlockList -- completed with 1 problems found\n"));
    // Just the 8-byte block is counted, so the copies made during printing did not enter the list.
    EXPECT_THAT(text, HasSubstr("MEMORY LEAKS FOUND: Block count: 1, Bytes leaked: 8\n"));
    EXPECT_THAT(text, HasSubstr("done\n"));
    EXPECT_THAT(text, Not(HasSubstr("DebugMalloc:")));
}

TEST(DebugAllocationsExitReport, ListsTheLeaksThatAreNotLeftOut) {
    const ProgramRun run = runExitReport("leaks");
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.standardError;
    unsigned long block = 0;
    unsigned long object = 0;
    size_t objectSize = 0;
    // Addresses and the object's size differ between builds and runs, so the program prints them
    // first and the expected text is built from those values.
    ASSERT_EQ(std::sscanf(run.standardOutput.c_str(), "leaked block 0x%lx\nleaked object 0x%lx size %zu", &block,
                          &object, &objectSize),
              3)
        << run.standardOutput;
    char tail[1024];
    std::snprintf(tail, sizeof tail,
                  "*** debugAllocations_checkBlockList -- completed with 0 problems found\n"
                  "\n*** C/C++ memory leaks found\n----------------------------\n"
                  "\n*** Leak of C/C++ block (100 bytes in size) allocated at address = 0x%lx\n"
                  "\n*** Objective-C memory leaks found\n----------------------------------\n"
                  "\n*** Leak of ObjC Class called '(anonymous namespace)::LeakedObject' (%zu bytes in size) allocated "
                  "at address = 0x%lx\n"
                  "-----------------------------------------------------------\n"
                  "debugAllocations_checkForLeaks: MEMORY LEAKS FOUND: Block count: 2, Bytes leaked: %zu\n",
                  block, objectSize, object, objectSize + 100);
    EXPECT_THAT(run.standardOutput, testing::EndsWith(tail));
    EXPECT_THAT(run.standardError, HasSubstr(": main (in tessik_test_exit_report) "));
}

TEST(DebugAllocationsExitReport, RunsAsLongAsItIsSwitchedOn) {
    const struct {
        const char *mode;
        std::string output;
    } cases[] = {
        {"clean", "*** debugAllocations_checkBlockList -- completed with 0 problems found\n"
                  "*** debugAllocations_checkForLeaks: no leaks found!\n"},
        {"switched-off", ""},
        {"never-on", ""},
    };
    // Each mode needs its own process, because the report is made when the program exits.
    for (const auto &c : cases) {
        const ProgramRun run = runExitReport(c.mode);
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << c.mode << run.standardError;
        EXPECT_EQ(run.standardOutput, c.output) << c.mode;
    }
    const ProgramRun zero = runExitReport("zero-size");
    EXPECT_THAT(zero.standardOutput, HasSubstr("\n*** Leak of C/C++ block (0 bytes in size) allocated at address = "));
    EXPECT_THAT(zero.standardOutput, testing::EndsWith("\n*** debugAllocations_checkForLeaks: no leaks found!\n"));
}

using DebugAllocationsConcurrency = AllocatorTest;

TEST_F(DebugAllocationsConcurrency, AnIgnoreScopeLeavesOutOnlyTheBlocksOfItsThread) {
    std::latch opened(1);
    std::latch allocated(1);
    void *inScope = nullptr;
    void *elsewhere = nullptr;
    // The two latches fix the order: the scope opens, the other thread allocates, then this thread
    // allocates and closes the scope. The other block is therefore certain to be made while the
    // scope is open.
    std::thread scoped([&] {
        ignoreLeakBegin();
        opened.count_down();
        allocated.wait();
        inScope = debug_malloc(4);
        ignoreLeakEnd();
    });
    std::thread other([&] {
        opened.wait();
        elsewhere = debug_malloc(4);
        allocated.count_down();
    });
    scoped.join();
    other.join();
    EXPECT_EQ(debugAllocations_getBlockPointer(inScope)->ignoreLeaks, 1u);
    EXPECT_EQ(debugAllocations_getBlockPointer(elsewhere)->ignoreLeaks, 0u);
    debug_free(inScope);
    debug_free(elsewhere);
}

TEST_F(DebugAllocationsConcurrency, ThreadsAllocateAndFreeWhileTheListIsCheckedAndNotifiersChange) {
    std::atomic<long> allocations{0};
    // Captures nothing, so it can be passed as a plain function pointer; the counter comes in
    // through the last argument. Relaxed order is enough because the total is read after the
    // joins.
    auto count = [](short kind, void *, unsigned long, void *refcon) {
        if (kind == 1) {
            static_cast<std::atomic<long> *>(refcon)->fetch_add(1, std::memory_order_relaxed);
        }
    };
    auto other = [](short, void *, unsigned long, void *) {};
    // Installed before the threads start, so no allocation goes uncounted.
    debugAllocations_installNotifier(count, &allocations);
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                // Sizes run from 0 to 63, so empty blocks are covered as well. The reallocation
                // takes over the old block, and only its result is freed.
                void *block = debug_malloc(static_cast<unsigned long>(i % 64));
                debug_free(debug_realloc(block, 32));
            }
        });
    }
    CapturedOutput output;
    for (int i = 0; i < 20; ++i) {
        debugAllocations_checkBlockList();
        // Adds and removes a second notifier while allocations go on. The first one must stay
        // installed throughout, or the final count falls short.
        debugAllocations_installNotifier(other, nullptr);
        debugAllocations_removeNotifier(other);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    debugAllocations_removeNotifier(count);
    // Each round counts twice, once for the allocation and once for the reallocation: 2 * 4 * 500
    // = 4000.
    EXPECT_EQ(allocations.load(), 2L * kThreads * kRounds);
    EXPECT_THAT(output.standardOutput(), Not(HasSubstr("DebugMalloc:")));
    EXPECT_THAT(output.standardOutput(), Not(HasSubstr("BUFFER OVERRUN")));
}
