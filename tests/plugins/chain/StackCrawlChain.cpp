/*
 * Calls an action through four nested functions and notes the source line of each call, so a test
 * can compare the lines a stack crawl reports with chainLines(). The actions save or print a
 * crawl, or allocate a tracked block.
 */
#include "tests/plugins/chain/StackCrawlChain.h"

#include "tessik/base/StackCrawl.h"
#include "tessik/debug/DebugAllocations.h"

namespace tessik::testing {

namespace {

ChainLines lines;

void chainInnermost(ChainAction action, void *context) {
    // The call must stay on the very next line, since the recorded number is this line plus one.
    // The same holds for the other functions here.
    lines.innermost = __LINE__ + 1;
    action(context);
}

void chainInner(ChainAction action, void *context) {
    lines.inner = __LINE__ + 1;
    chainInnermost(action, context);
}

void chainMiddle(ChainAction action, void *context) {
    lines.middle = __LINE__ + 1;
    chainInner(action, context);
}

} // namespace

void chainOuter(ChainAction action, void *context) {
    lines.outer = __LINE__ + 1;
    chainMiddle(action, context);
}

const ChainLines &chainLines() { return lines; }

void dumpStackCrawlAction(void *) { DumpStackCrawl(); }

void saveStackCrawlAction(void *context) {
    auto *crawl = static_cast<SavedCrawl *>(context);
    SaveStackCrawl(crawl->addresses, crawl->max, &crawl->count);
}

void allocateBlockAction(void *context) {
    lines.allocate = __LINE__ + 1;
    *static_cast<void **>(context) = debug_malloc(16);
}

} // namespace tessik::testing
