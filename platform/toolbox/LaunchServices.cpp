/*
 * Finds application bundles in a list of folders and starts their executables as detached
 * processes. A search goes through the folders in order and opens each bundle to compare its
 * creator and identifier. The open calls all end in openApplication, which finds the executable,
 * has spawnDetached start it, and then delivers the initial event, if there is one, to the new
 * process id. Events are checked before the launch, so an undeliverable one starts nothing. The
 * folder list is shared by the process and guarded by its mutex.
 */
#include "platform/toolbox/LaunchServices.h"

#include "platform/cf/CFBundle.h"
#include "platform/internal/ScopedRef.h"
#include "platform/toolbox/internal/InitialEvent.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Exit codes of the intermediate process.
enum : int {
    // The parent reads these from the exit status to tell a file that cannot be executed from
    // other failures; the pipe carries only a process id.
    kSpawned = 0,
    kNotStartable = 1,
    kSpawnFailed = 2,
};

// The user's and then the system's application folders, until set.
struct ApplicationFolders {
    ApplicationFolders() {
        if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
            folders.push_back(std::string(home) + "/Applications");
        }
        folders.push_back("/Applications");
    }
    // Guards folders, which one thread may replace while another searches.
    std::mutex lock;
    std::vector<std::string> folders;
};

ApplicationFolders &applicationFolders() {
    // Built at the first use, so HOME is read then and a later change of it has no effect.
    static ApplicationFolders shared;
    return shared;
}

// The caller owns the URL. The last argument marks the path as a folder, which a bundle is.
CFURLRef folderURLOf(const std::string &path) {
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                   static_cast<CFIndex>(path.size()), true);
}

std::string pathOf(CFURLRef url) {
    platform::ScopedRef<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
    const char *text = path.get() != nullptr ? CFStringGetCStringPtr(path.get(), kCFStringEncodingUTF8) : nullptr;
    // A URL without a usable path gives an empty string.
    return text != nullptr ? text : "";
}

// The application bundles directly in folder, by name.
std::vector<std::string> bundlesIn(const std::string &folder) {
    std::vector<std::string> bundles;
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return bundles;
    }
    while (const dirent *entry = readdir(directory)) {
        const std::string name = entry->d_name;
        struct stat status {};
        const std::string path = folder + "/" + name;
        // A name of more than 4 bytes rules out an entry called just ".app". stat follows links,
        // so a link to a bundle folder counts as a bundle.
        if (name.size() > 4 && name.ends_with(".app") && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            bundles.push_back(path);
        }
    }
    closedir(directory);
    // readdir promises no order; sorting makes the first match the same on every run.
    std::sort(bundles.begin(), bundles.end());
    return bundles;
}

bool matches(const std::string &bundlePath, OSType creator, CFStringRef bundleID) {
    platform::ScopedRef<CFURLRef> url(folderURLOf(bundlePath));
    platform::ScopedRef<CFBundleRef> bundle(url.get() != nullptr ? CFBundleCreate(nullptr, url.get()) : nullptr);
    if (bundle.get() == nullptr) {
        return false;
    }
    UInt32 bundleCreator = 0;
    CFBundleGetPackageInfo(bundle.get(), nullptr, &bundleCreator);
    CFStringRef identifier = CFBundleGetIdentifier(bundle.get());
    // kLSUnknownCreator and a null bundleID each match anything, so with both given both must
    // agree, and with one given only that one decides. A bundle without an identifier fails when
    // one is asked for.
    return (creator == kLSUnknownCreator || creator == bundleCreator) &&
           (bundleID == nullptr || (identifier != nullptr && CFEqual(identifier, bundleID)));
}

std::optional<std::string> findApplication(OSType creator, CFStringRef bundleID) {
    // Folder order comes before name order: a match in the first folder wins over any in the
    // second. The loop runs over a copy of the list, so the lock is not held while the disk is
    // read.
    for (const std::string &folder : LSCopyApplicationFolders()) {
        for (const std::string &bundle : bundlesIn(folder)) {
            if (matches(bundle, creator, bundleID)) {
                return bundle;
            }
        }
    }
    return std::nullopt;
}

// Starts the executable in a new session from an intermediate child, which
// ends at once, so the application is never ours to reap. The child reports
// the application's process id through a pipe.
OSStatus spawnDetached(const std::string &executable, pid_t &launched) {
    // Everything the child needs is prepared before the fork. In a process with several threads
    // the child may inherit locks held by threads it does not have, so it should do little more
    // than spawn, write and leave.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Closes descriptors from 3 upward; the application keeps this process's standard output and
    // error, with /dev/null as its input.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would otherwise pass through to the application, so it gets an
    // empty mask and default handling.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The argument array wants writable characters, hence the copy. The executable's path is the
    // only argument.
    std::string argument = executable;
    char *const arguments[] = {argument.data(), nullptr};

    int report[2];
    // Close-on-exec keeps the pipe out of programs that other threads start meanwhile.
    if (pipe2(report, O_CLOEXEC) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return kLSUnknownErr;
    }
    const pid_t intermediate = fork();
    if (intermediate == 0) {
        pid_t application = 0;
        const int error = posix_spawn(&application, executable.c_str(), &actions, &attributes, arguments, environ);
        // The few bytes of an id fit into the pipe's buffer, so the child can write and leave
        // although the parent reads only after waiting for it.
        if (error == 0 && write(report[1], &application, sizeof application) != ssize_t(sizeof application)) {
            _exit(kSpawnFailed);
        }
        // _exit skips the exit handlers and the buffered output copied from the parent, which
        // would otherwise run or appear twice.
        _exit(error == 0                                                 ? kSpawned
              : (error == ENOENT || error == EACCES || error == ENOEXEC) ? kNotStartable
                                                                         : kSpawnFailed);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's own write end must be closed first, or the read below would never see the end
    // of the pipe when the child wrote nothing.
    close(report[1]);
    if (intermediate < 0) {
        close(report[0]);
        return kLSUnknownErr;
    }
    int status = 0;
    // The intermediate child must be reaped or it stays a zombie; a signal only interrupts the
    // wait, which is then repeated.
    while (waitpid(intermediate, &status, 0) < 0) {
        if (errno != EINTR) {
            return kLSUnknownErr;
        }
    }
    const bool reported = read(report[0], &launched, sizeof launched) == ssize_t(sizeof launched);
    close(report[0]);
    // A child killed by a signal has no exit code, so that is tested before the code is read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kSpawnFailed) {
        return kLSUnknownErr;
    }
    if (WEXITSTATUS(status) != kSpawned) {
        return kLSNoExecutableErr;
    }
    return reported ? OSStatus(noErr) : OSStatus(kLSUnknownErr);
}

OSStatus openApplication(CFURLRef bundleURL, const AEDesc *initialEvent) {
    platform::ScopedRef<CFBundleRef> bundle(CFBundleCreate(nullptr, bundleURL));
    if (bundle.get() == nullptr) {
        return paramErr;
    }
    platform::ScopedRef<CFURLRef> executable(CFBundleCopyExecutableURL(bundle.get()));
    if (executable.get() == nullptr) {
        return kLSNoExecutableErr;
    }
    pid_t launched = 0;
    // An empty path from pathOf makes the spawn fail with ENOENT, which comes back as
    // kLSNoExecutableErr.
    const OSStatus status = spawnDetached(pathOf(executable.get()), launched);
    if (status != noErr || initialEvent == nullptr) {
        return status;
    }
    // The application is already running here, so an error from the delivery does not mean that
    // nothing was started.
    return platform::toolbox::events::deliverInitialEvent(launched, initialEvent);
}

bool canDeliver(const AEDesc *initialEvent) {
    return initialEvent == nullptr || platform::toolbox::events::isDeliverableEvent(initialEvent);
}

OSStatus openURL(CFURLRef url, const AEDesc *initialEvent, CFURLRef *outLaunchedURL) {
    if (url == nullptr || !canDeliver(initialEvent)) {
        return paramErr;
    }
    const OSStatus status = openApplication(url, initialEvent);
    // The caller gets a reference of its own and must release it; after a failure the output is
    // left as it was.
    if (status == noErr && outLaunchedURL != nullptr) {
        *outLaunchedURL = static_cast<CFURLRef>(CFRetain(url));
    }
    return status;
}

} // namespace

void LSSetApplicationFolders(const std::vector<std::string> &folders) {
    ApplicationFolders &shared = applicationFolders();
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.folders = folders;
}

std::vector<std::string> LSCopyApplicationFolders() {
    ApplicationFolders &shared = applicationFolders();
    // The copy is made under the lock, so the caller can go through it while another thread sets
    // new folders.
    std::lock_guard<std::mutex> guard(shared.lock);
    return shared.folders;
}

OSStatus LSFindApplicationForInfo(OSType inCreator, CFStringRef inBundleID, CFStringRef inName, FSRef *outAppRef,
                                  CFURLRef *outAppURL) {
    // With neither creator nor identifier every readable bundle would match, so that is refused,
    // as is a search by name.
    if (inName != nullptr || (inCreator == kLSUnknownCreator && inBundleID == nullptr)) {
        return paramErr;
    }
    const std::optional<std::string> found = findApplication(inCreator, inBundleID);
    if (!found) {
        return kLSApplicationNotFoundErr;
    }
    // Both outputs may be null, and the call then only tells whether the application exists. The
    // reference comes first because it can fail: no URL has been created yet that would need
    // releasing.
    if (outAppRef != nullptr) {
        const OSStatus status = FSPathMakeRef(reinterpret_cast<const UInt8 *>(found->c_str()), outAppRef, nullptr);
        if (status != noErr) {
            return status;
        }
    }
    if (outAppURL != nullptr) {
        *outAppURL = folderURLOf(*found);
    }
    return noErr;
}

OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef *outLaunchedURL) { return openURL(inURL, nullptr, outLaunchedURL); }

OSStatus LSOpenFromURLSpec(const LSLaunchURLSpec *inLaunchSpec, CFURLRef *outLaunchedURL) {
    // Opening documents with the application is not supported, so a list of items is refused.
    if (inLaunchSpec == nullptr || inLaunchSpec->itemURLs != nullptr) {
        return paramErr;
    }
    return openURL(inLaunchSpec->appURL, inLaunchSpec->passThruParams, outLaunchedURL);
}

OSStatus LSOpenFromRefSpec(const LSLaunchFSRefSpec *inLaunchSpec, FSRef *outLaunchedRef) {
    if (inLaunchSpec == nullptr || inLaunchSpec->appRef == nullptr || inLaunchSpec->numDocs != 0 ||
        !canDeliver(inLaunchSpec->passThruParams)) {
        return paramErr;
    }
    UInt8 path[PATH_MAX];
    // Fails when the bundle was moved or replaced since the reference was made, so another
    // application at the same path is not started in its place.
    const OSStatus found = FSRefMakePath(inLaunchSpec->appRef, path, sizeof path);
    if (found != noErr) {
        return found;
    }
    platform::ScopedRef<CFURLRef> url(folderURLOf(reinterpret_cast<const char *>(path)));
    const OSStatus status = openApplication(url.get(), inLaunchSpec->passThruParams);
    if (status == noErr && outLaunchedRef != nullptr) {
        *outLaunchedRef = *inLaunchSpec->appRef;
    }
    return status;
}
