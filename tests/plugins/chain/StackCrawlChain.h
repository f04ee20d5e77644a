// A known call chain for the stack-crawl tests, compiled without inlining
// and without sibling calls (tests/plugins/CMakeLists.txt), so that each
// call below is a frame of its own: chainOuter calls chainMiddle, which calls
// chainInner, which calls chainInnermost, which calls action(context).
#pragma once

#include <cstdint>

namespace tessik::testing {

using ChainAction = void (*)(void *context);

void chainOuter(ChainAction action, void *context);

// The source lines of the calls made by chainOuter, chainMiddle, chainInner,
// chainInnermost and allocateBlockAction, known once they have run.
struct ChainLines {
    int outer = 0;
    int middle = 0;
    int inner = 0;
    int innermost = 0;
    int allocate = 0;
};
const ChainLines &chainLines();

// Actions: DumpStackCrawl(); SaveStackCrawl into a SavedCrawl; debug_malloc
// of 16 bytes into a void*.
void dumpStackCrawlAction(void *context);
struct SavedCrawl {
    uintptr_t addresses[64] = {};
    unsigned int max = 64;
    unsigned int count = 0;
};
void saveStackCrawlAction(void *context);
void allocateBlockAction(void *context);

} // namespace tessik::testing
