// The code another user swaps in for a trusted bundle's: it must never run in
// a test process. Loaded, it marks the process's environment.
#include <cstdlib>

namespace {

[[gnu::constructor]] void markTheProcess() { setenv("TESSIK_INTRUDER_RAN", "1", 1); }

} // namespace
