#include "platform/movies/ComponentFiles.h"

#include "platform/internal/TrustedFiles.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kComponentSuffix = ".component";
constexpr char kMainRoutine[] = "TervoComponentFileMain";

// The files loaded (or being loaded) in this process, by device and inode.
struct LoadedFiles {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> files;
};

LoadedFiles &loadedFiles() {
    static LoadedFiles &shared = *new LoadedFiles;
    return shared;
}

OSErr statusOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return fnfErr;
    case EPERM:
    case EACCES:
        return permErr;
    default:
        return ioErr;
    }
}

// Claims the file for loading: false when it was loaded already.
bool claim(const std::pair<dev_t, ino_t> &file) {
    LoadedFiles &shared = loadedFiles();
    std::lock_guard lock(shared.mutex);
    return shared.files.insert(file).second;
}

void unclaim(const std::pair<dev_t, ino_t> &file) {
    LoadedFiles &shared = loadedFiles();
    std::lock_guard lock(shared.mutex);
    shared.files.erase(file);
}

// Loads the checked code and runs its main routine. The descriptor of
// loaded code stays open: the loader knows the code by the name it was
// opened under, so no other file may ever get that descriptor's number.
OSErr load(int code) {
    struct stat status {};
    if (fstat(code, &status) != 0) {
        close(code);
        return ioErr;
    }
    const std::pair<dev_t, ino_t> file{status.st_dev, status.st_ino};
    if (!claim(file)) {
        close(code);
        return noErr;
    }
    void *handle = dlopen(("/proc/self/fd/" + std::to_string(code)).c_str(), RTLD_NOW | RTLD_LOCAL);
    auto main = handle == nullptr ? nullptr : reinterpret_cast<ComponentFileMainProcPtr>(dlsym(handle, kMainRoutine));
    if (main == nullptr) {
        if (handle != nullptr) {
            dlclose(handle);
        }
        close(code);
        unclaim(file);
        return handle == nullptr ? OSErr(componentDllLoadErr) : OSErr(componentDllEntryNotFoundErr);
    }
    try {
        return main();
    } catch (...) {
        return paramErr;
    }
}

} // namespace

OSErr RegisterComponentFileRef(const FSRef *ref, SInt16 /*global*/) {
    UInt8 bytes[PATH_MAX];
    if (ref == nullptr) {
        return paramErr;
    }
    if (const OSErr status = FSRefMakePath(ref, bytes, sizeof bytes)) {
        return status;
    }
    const std::string path(reinterpret_cast<const char *>(bytes));
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name.size() <= kComponentSuffix.size() || !name.ends_with(kComponentSuffix)) {
        return paramErr;
    }
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    int code = -1;
    if (!platform::openTrustedBundleCode(folder, name, name.substr(0, name.size() - kComponentSuffix.size()), false,
                                         code)) {
        return statusOf(errno);
    }
    return code < 0 ? OSErr(fnfErr) : load(code);
}
