// A shared object whose static initializer allocates a tracked block: the
// tracking allocator counts it as global (made while the dynamic loader ran
// initializers), so leak reports leave it out.
#include "tessik/debug/DebugAllocations.h"

namespace {

void *const globalBlock = debug_malloc(24);

} // namespace

extern "C" void *tessikTestGlobalBlock() { return globalBlock; }
