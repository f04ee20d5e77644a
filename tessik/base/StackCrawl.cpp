#include "tessik/base/StackCrawl.h"

#include "platform/objc/NSArray.h"
#include "platform/objc/NSException.h"
#include "platform/objc/NSLog.h"
#include "platform/objc/NSMutableArray.h"
#include "platform/objc/NSString.h"
#include "platform/symbolication/Symbolicator.h"
#include "tessik/base/internal/StackTranslation.h"

#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

namespace {

constexpr unsigned int kLongestCrawl = 256;
constexpr unsigned int kDumpDepth = 20;
// DumpStackCrawl's own frames: the crawler, SaveStackCrawl and DumpStackCrawl.
constexpr unsigned int kDumpSkip = 3;

// Sanitizer builds wrap backtrace in an interceptor whose own frames come
// first. Two calls from two places in one function first differ at that
// function's frame, so the frames before it are the interceptor's.
unsigned int countInterceptorFrames() {
    constexpr int kProbeDepth = 8;
    void *first[kProbeDepth];
    void *second[kProbeDepth];
    const int firstCount = backtrace(first, kProbeDepth);
    const int secondCount = backtrace(second, kProbeDepth);
    int same = 0;
    while (same < firstCount && same < secondCount && first[same] == second[same]) {
        ++same;
    }
    return static_cast<unsigned int>(same);
}

unsigned int interceptorFrames() {
    static const unsigned int frames = countInterceptorFrames();
    return frames;
}

// glibc's backtrace loads the unwinder on its first call, which allocates:
// make that call while the library loads, so it never happens inside the
// tracking allocator.
[[maybe_unused]] const unsigned int unwinderLoaded = interceptorFrames();

// Set on first use without a lock: every thread finds the same process-wide
// symbolicator, so racing first uses store the same pointer.
std::atomic<Symbolicator *> cachedSymbolicator{nullptr};

Symbolicator *symbolicator() {
    Symbolicator *cached = cachedSymbolicator.load(std::memory_order_acquire);
    if (cached == nullptr) {
        cached = Symbolicator::forCurrentProcess();
        cachedSymbolicator.store(cached, std::memory_order_release);
    }
    return cached;
}

// The crawler, a frame of its own: backtrace starts at its caller, so the
// first address lies here and the second in SaveStackCrawl.
void recordReturnAddresses(uintptr_t *addresses, unsigned int max, unsigned int *count) {
    const unsigned int skipped = interceptorFrames();
    void *frames[kLongestCrawl];
    const int recorded = backtrace(frames, static_cast<int>(std::min(max, kLongestCrawl - skipped) + skipped));
    *count = 0;
    for (int i = static_cast<int>(skipped); i < recorded; ++i) {
        addresses[(*count)++] = reinterpret_cast<uintptr_t>(frames[i]);
    }
}

std::string hexadecimal(const char *format, uintptr_t address) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long>(address));
    return text;
}

std::string lastPathComponent(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lineFor(const Symbolicator &names, uintptr_t address, bool withSourceLocation) {
    const std::string symbol = names.symbolName(address);
    std::string line = symbol == hexadecimal("0x%lx", address) ? hexadecimal("0x%016lx ", address)
                                                               : hexadecimal("0x%016lx: ", address) + symbol;
    if (const std::string library = names.libraryPath(address); !library.empty()) {
        line += " (in " + lastPathComponent(library) + ")";
    }
    std::string path;
    int lineNumber = 0;
    if (withSourceLocation && names.sourceLocation(address, path, lineNumber) && !path.empty()) {
        line += " " + path + ":" + std::to_string(lineNumber);
    }
    return line;
}

// Releases an array that an exception leaves unfinished.
struct ArrayHolder {
    NSMutableArray *array;
    ~ArrayHolder() {
        if (array != nullptr) {
            array->release();
        }
    }
    NSMutableArray *take() { return std::exchange(array, nullptr); }
};

} // namespace

namespace tessik::internal {

NSArray *newSymbolsForStack(const uintptr_t *addresses, unsigned int count, bool withSourceLocations) {
    try {
        const Symbolicator *names = symbolicator();
        if (names == nullptr || count == 0 || addresses == nullptr) {
            return nullptr;
        }
        ArrayHolder lines{NSMutableArray::array()};
        for (unsigned int i = 1; i + 1 < count; ++i) {
            NSString *line = NSString::stringWithCString(lineFor(*names, addresses[i], withSourceLocations).c_str());
            lines.array->addObject(line);
            line->release();
        }
        return lines.take();
    } catch (NSException *exception) {
        NSLog("StackCrawl::symbolsForStack: NSException caught: %@\n", exception);
        return nullptr;
    }
}

NSArray *newTranslatedSavedStackCrawl(const uintptr_t *addresses, unsigned int count, bool withSourceLocations) {
    if (count == 0) {
        return newSymbolsForStack(addresses, 0, withSourceLocations);
    }
    return newSymbolsForStack(addresses + 1, count - 1, withSourceLocations);
}

} // namespace tessik::internal

void SaveStackCrawl(uintptr_t *addresses, unsigned int max, unsigned int *count) {
    if (count == nullptr) {
        return;
    }
    *count = 0;
    if (addresses != nullptr) {
        recordReturnAddresses(addresses, max, count);
    }
}

NSArray *symbolsForStack(const uintptr_t *addresses, unsigned int count, signed char withSourceLocations) {
    NSArray *lines = tessik::internal::newSymbolsForStack(addresses, count, withSourceLocations != 0);
    return lines == nullptr ? nullptr : static_cast<NSArray *>(lines->autorelease());
}

NSArray *TranslateSavedStackCrawl(const uintptr_t *addresses, unsigned int count, signed char withSourceLocations) {
    NSArray *lines = tessik::internal::newTranslatedSavedStackCrawl(addresses, count, withSourceLocations != 0);
    return lines == nullptr ? nullptr : static_cast<NSArray *>(lines->autorelease());
}

void PrintStack(NSArray *lines) {
    if (lines == nullptr) {
        return;
    }
    for (unsigned long i = 0; i < lines->count(); ++i) {
        std::fprintf(stderr, "\t%d. %s\n", static_cast<int>(i + 1), lines->objectAtIndex(i)->description().c_str());
    }
}

void DumpSavedStackCrawl(const uintptr_t *addresses, unsigned int count, signed char withSourceLocations) {
    // The array is released here rather than by an autorelease pool, so that
    // dumps also work at process exit, when the thread's pools are gone.
    NSArray *lines = tessik::internal::newTranslatedSavedStackCrawl(addresses, count, withSourceLocations != 0);
    PrintStack(lines);
    if (lines != nullptr) {
        lines->release();
    }
}

void DumpStackCrawl(void) {
    std::fputs("\n--- Start DumpStackCrawl\n", stderr);
    uintptr_t addresses[kDumpDepth];
    unsigned int depth = 0;
    SaveStackCrawl(addresses, kDumpDepth, &depth);
    if (depth > kDumpSkip) {
        DumpSavedStackCrawl(addresses + kDumpSkip, depth - kDumpSkip, 1);
    }
    std::fputs("--- End DumpStackCrawl\n", stderr);
}

void resetStackCache(void) { cachedSymbolicator.store(nullptr, std::memory_order_release); }
