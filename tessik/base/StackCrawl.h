// Stack crawls: the return addresses of the calling thread, turned into
// readable lines and printed to the standard error stream.
//
// SaveStackCrawl records return addresses innermost first, as the host's
// thread_stack_pcs does: index 0 lies in the crawler itself, index 1 in
// SaveStackCrawl, index 2 in SaveStackCrawl's caller, and so on. Addresses are
// uintptr_t and print at full width.
//
// A translated stack is an NSArray of NSString lines, one per address:
// "0x%016lx: <symbol>" ("0x%016lx " when no symbol is known), then
// " (in <library file name>)" when the library is known and, on request,
// " <source path>:<line>". symbolsForStack leaves out the first and the last
// address; TranslateSavedStackCrawl leaves out the first two and the last.
// Counts smaller than what is left out give no lines (an empty array); a
// count of 0 gives nil, and so does a process without a symbolicator. The
// arrays are autoreleased: keep an NSAutoreleasePool around their use.
//
// The symbolicator (platform/symbolication/Symbolicator.h) is asked for on
// the first translation and cached; resetStackCache forgets it, and the next
// translation asks again. An object-framework exception during a translation
// is logged ("StackCrawl::symbolsForStack: NSException caught: ...") and
// gives nil. Every function may be called from any thread and throws nothing.
#pragma once

#include <cstdint>

class NSArray;

extern "C" {

// Records at most max return addresses of the calling thread in addresses
// and their number in *count.
void SaveStackCrawl(uintptr_t *addresses, unsigned int max, unsigned int *count);
// symbolsForStack over the addresses from index 1 on, with count - 1.
NSArray *TranslateSavedStackCrawl(const uintptr_t *addresses, unsigned int count, signed char withSourceLocations);
// Prints each line as "\t%d. %s\n", numbered from 1; nil or empty prints nothing.
void PrintStack(NSArray *lines);
// PrintStack(TranslateSavedStackCrawl(addresses, count, withSourceLocations)).
void DumpSavedStackCrawl(const uintptr_t *addresses, unsigned int count, signed char withSourceLocations);
// Prints "\n--- Start DumpStackCrawl\n", the lines for the current thread's
// return addresses from index 5 up to the last but one of at most 20 (with
// source locations), and "--- End DumpStackCrawl\n".
void DumpStackCrawl(void);
void resetStackCache(void);

} // extern "C"

// The lines for the addresses at index 1 up to index count - 2.
NSArray *symbolsForStack(const uintptr_t *addresses, unsigned int count, signed char withSourceLocations);
