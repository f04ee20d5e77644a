// Allocates through the tracking allocator and returns from main, so that
// its exit report runs. The argument names the case:
//   leaks       a leaked 100-byte block, a DebugObject leak, and blocks left
//               out (allocated ignored, marked ignored, inside an ignore scope)
//   zero-size   only a zero-size block leaks
//   clean       every block is freed
//   switched-off the exit report is switched off after it was registered
//   never-on    the exit report is off before the first tracked allocation
#include "tessik/debug/DebugAllocations.h"
#include "tessik/debug/DebugObject.h"

#include <cstdio>
#include <string>

namespace {

class LeakedObject : public DebugObject {
  public:
    char payload[40] = {};
};

void leak() {
    std::printf("leaked block 0x%lx\n", reinterpret_cast<unsigned long>(debug_malloc(100)));
    debug_malloc_ignore(50, 1);
    debugAllocations_ignoreLeak(debug_malloc(60));
    ignoreLeakBegin();
    debug_malloc(70);
    ignoreLeakEnd();
    std::printf("leaked object 0x%lx size %zu\n", reinterpret_cast<unsigned long>(new LeakedObject),
                sizeof(LeakedObject));
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "leaks") {
        leak();
    } else if (mode == "zero-size") {
        debug_malloc(0);
    } else if (mode == "clean") {
        debug_free(debug_malloc(10));
    } else if (mode == "switched-off") {
        debug_malloc(100);
        debugAllocations_setDoCheckAtExit(0);
    } else if (mode == "never-on") {
        debugAllocations_setDoCheckAtExit(0);
        debug_malloc(100);
        debugAllocations_setDoCheckAtExit(1);
    } else {
        std::fprintf(stderr, "unknown case %s\n", mode.c_str());
        return 2;
    }
    return 0;
}
