// TESSIK_WIDE_VECTORS, put before a function's definition, compiles it twice
// on x86-64 with GCC: once for the x86-64 floor (SSE2) and once for AVX2, and
// the loader picks the one this CPU runs (target_clones). The same portable
// loop is then vectorised 32 bytes wide where it can be. Helpers the function
// calls are compiled into each copy only when they are inlined, so mark them
// TESSIK_INLINED. Clang 14 gives the dispatched function a name of its own
// that other files cannot call, so there, as on other processors, the
// function is compiled once, for the floor.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TESSIK_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#define TESSIK_INLINED inline __attribute__((always_inline))
#else
#define TESSIK_WIDE_VECTORS
#define TESSIK_INLINED inline
#endif
