#include "platform/symbolication/LoaderFrames.h"

#include <dlfcn.h>
#include <sys/auxv.h>

#include <cstring>

namespace {

// The file name of the dynamic loader, found from the base address the kernel
// loaded it at; empty for a statically linked program.
std::string loaderFileName() {
    Dl_info info{};
    const auto base = getauxval(AT_BASE);
    if (base == 0 || dladdr(reinterpret_cast<void *>(base), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    const char *slash = std::strrchr(info.dli_fname, '/');
    return slash == nullptr ? info.dli_fname : slash + 1;
}

} // namespace

const std::vector<std::string> &LoaderInitializerFrameMarkers() {
    // Never destroyed: the tracking allocator's exit report uses it.
    static const auto *const markers = [] {
        auto *list = new std::vector<std::string>{"_dl_init", "call_init"};
        if (std::string loader = loaderFileName(); !loader.empty()) {
            list->push_back(loader);
        }
        return list;
    }();
    return *markers;
}
