/*
 * Turns return addresses of this process into symbol names, module paths and source lines. One
 * shared object holds the libbacktrace state, and each query steps back into the call instruction
 * before looking up. libbacktrace hands its answers to the callbacks here through a data pointer,
 * and symbol names fall back to dladdr and then to the bare address.
 */
#include "platform/symbolication/Symbolicator.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Missing debug information is normal (stripped modules): the answers just
// become "unknown".
void ignoreError(void *, const char *, int) {}

// Names that are not mangled C++ names, such as "main", make __cxa_demangle fail and come back
// unchanged. Its result is allocated with malloc, hence free.
std::string demangled(const char *name) {
    int status = 0;
    char *text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) {
        return name;
    }
    std::string result(text);
    std::free(text);
    return result;
}

std::string hexadecimal(uintptr_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(address));
    return text;
}

// The call instruction that a return address follows.
uintptr_t callSite(uintptr_t address) { return address == 0 ? 0 : address - 1; }

void takeSymbol(void *data, uintptr_t, const char *name, uintptr_t, uintptr_t) {
    if (name != nullptr) {
        *static_cast<std::string *>(data) = demangled(name);
    }
}

struct SourceLocation {
    std::string path;
    int line = 0;
    bool found = false;
};

// A nonzero result stops backtrace_pcinfo, so the first entry with a file name wins; where calls
// were inlined, that is the innermost one. Zero goes on to the next entry.
int takeFirstSourceLocation(void *data, uintptr_t, const char *file, int line, const char *) {
    if (file == nullptr) {
        return 0;
    }
    auto *location = static_cast<SourceLocation *>(data);
    location->path = file;
    location->line = line;
    location->found = true;
    return 1;
}

} // namespace

Symbolicator *Symbolicator::forCurrentProcess() {
    static Symbolicator *const symbolicator = [] {
        // The argument 1 tells libbacktrace that several threads may use the state. A failure is
        // kept too: later calls return the same null without trying again.
        backtrace_state *state = backtrace_create_state(nullptr, 1, ignoreError, nullptr);
        return state == nullptr ? nullptr : new Symbolicator(state);
    }();
    return symbolicator;
}

std::string Symbolicator::symbolName(uintptr_t address) const {
    std::string name;
    backtrace_syminfo(m_state, callSite(address), takeSymbol, ignoreError, &name);
    if (name.empty()) {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(callSite(address)), &info) != 0 && info.dli_sname != nullptr) {
            name = demangled(info.dli_sname);
        }
    }
    // The fallback prints the address as given, not the call site: 0x4010 looks up 0x400f but
    // reads "0x4010".
    return name.empty() ? hexadecimal(address) : name;
}

std::string Symbolicator::libraryPath(uintptr_t address) const {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(callSite(address)), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    return info.dli_fname;
}

bool Symbolicator::sourceLocation(uintptr_t address, std::string &path, int &line) const {
    SourceLocation location;
    backtrace_pcinfo(m_state, callSite(address), takeFirstSourceLocation, ignoreError, &location);
    // On failure path and line keep what the caller had in them.
    if (!location.found) {
        return false;
    }
    path = location.path;
    line = location.line;
    return true;
}
