/*
 * Finds running applications and processes, starts applications through Launch Services and looks
 * up user names. Creator codes are searched through the process manager; command names and bundle
 * identifiers come from the kernel's process table, the latter by reading the bundle of each
 * listed application. The launch by bundle identifier first looks for a running instance, while
 * the launch by creator starts the application and then repeats the creator search until it
 * appears. The C functions at the end wrap the creator functions.
 */
#include "tessik/process/ProcessUtilities.h"

#include "platform/cf/CFBundle.h"
#include "platform/internal/ScopedRef.h"
#include "platform/sysconfig/SCDynamicStoreCopySpecific.h"
#include "platform/toolbox/LaunchServices.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"
#include "tessik/process/internal/ProcessListing.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessik::ProcessUtilities {

namespace {

using platform::ScopedRef;

constexpr double kAppearanceSeconds = 5.0;
constexpr auto kAppearancePause = std::chrono::milliseconds(100);

// A new string with the identifier of the bundle at path, or null.
CStringRef bundleIdentifierAt(const std::string &path) {
    ScopedRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8 *>(path.data()), static_cast<CFIndex>(path.size()), true));
    ScopedRef<CFBundleRef> bundle(url.get() != nullptr ? CFBundleCreate(nullptr, url.get()) : nullptr);
    // The identifier belongs to the bundle, so the result must be made from it before the bundle
    // is released on return.
    CFStringRef identifier = bundle.get() != nullptr ? CFBundleGetIdentifier(bundle.get()) : nullptr;
    return identifier != nullptr ? CStringRef(new CString(identifier)) : CStringRef();
}

// The platform URL of a CURL, made anew from its text (the caller's reference).
CFURLRef platformURLOf(const CURL &url) {
    return CFURLCreateWithString(nullptr, url.getString(false)->getStringRef(), nullptr);
}

// When found is null, fallbackAppURL must be given and hold a URL, as it is dereferenced without a
// test; the caller makes sure of that.
OSStatus openFoundOrFallback(const FSRef *found, const CURLRef *fallbackAppURL, uint32_t launchFlags) {
    if (found != nullptr) {
        const LSLaunchFSRefSpec spec{found, 0, nullptr, nullptr, launchFlags, nullptr};
        return LSOpenFromRefSpec(&spec, nullptr);
    }
    ScopedRef<CFURLRef> url(platformURLOf(**fallbackAppURL));
    const LSLaunchURLSpec spec{url.get(), nullptr, nullptr, launchFlags, nullptr};
    return LSOpenFromURLSpec(&spec, nullptr);
}

bool sameProcess(const ProcessSerialNumber &a, const ProcessSerialNumber &b) {
    return a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
}

std::optional<std::string> userNameOf(uid_t user) {
    // sysconf gives -1 when the system names no size, and the buffer then gets 16384 bytes.
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *result = nullptr;
    // An unknown user is no error for getpwuid_r: it returns 0 with a null result, so both are
    // tested.
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
        return std::nullopt;
    }
    // Copied, because pw_name points into buffer, which goes when this function returns.
    return std::string(entry.pw_name);
}

} // namespace

OSStatus LaunchApplicationByBundleID(const CStringRef &bundleID, const AEDesc *initialEvent) {
    if (FindProcessWithBundleID(bundleID, nullptr)) {
        return noErr;
    }
    CFURLRef found = nullptr;
    const OSStatus located = LSFindApplicationForInfo(
        kLSUnknownCreator, bundleID.isNull() ? nullptr : bundleID->getStringRef(), nullptr, nullptr, &found);
    if (located != noErr) {
        return located;
    }
    // Takes over the reference that the lookup handed out, so it is released on each way out.
    ScopedRef<CFURLRef> application(found);
    // Only the launch spec can carry an initial event; without one the plain open call is enough.
    if (initialEvent != nullptr) {
        const LSLaunchURLSpec spec{application.get(), nullptr, initialEvent, kLSLaunchDefaults, nullptr};
        return LSOpenFromURLSpec(&spec, nullptr);
    }
    return LSOpenCFURLRef(application.get(), nullptr);
}

OSStatus LaunchApplicationBySignature(uint32_t creator, uint32_t launchFlags, ProcessSerialNumber *psn,
                                      const CURLRef *fallbackAppURL) {
    FSRef found{};
    const OSStatus located = LSFindApplicationForInfo(creator, nullptr, nullptr, &found, nullptr);
    // The fallback counts only when the lookup fails. If there is none, the lookup's own status
    // goes back to the caller.
    const bool useFallback = located != noErr && fallbackAppURL != nullptr && !fallbackAppURL->isNull();
    if (located != noErr && !useFallback) {
        return located;
    }
    const OSStatus opened = openFoundOrFallback(useFallback ? nullptr : &found, fallbackAppURL, launchFlags);
    // An asynchronous launch does not wait for the process, so *psn stays as the caller left it.
    if (opened != noErr || (launchFlags & kLSLaunchAsync) != 0) {
        return opened;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kAppearanceSeconds);
    // The deadline is tested only after a search and a pause. If each search takes its full
    // second, rounds start at about 0, 1.1, 2.2, 3.3 and 4.4 seconds, so the fifth is the last and
    // ends after the five seconds.
    do {
        ProcessSerialNumber launched{};
        if (FindProcessWithSignature(creator, &launched)) {
            if (psn != nullptr) {
                *psn = launched;
            }
            return noErr;
        }
        std::this_thread::sleep_for(kAppearancePause);
    } while (std::chrono::steady_clock::now() < deadline);
    return kLSApplicationNotFoundErr;
}

bool FindProcessWithSignature(uint32_t creator, ProcessSerialNumber *psn) {
    ProcessSerialNumber current{};
    GetCurrentProcess(&current);
    // Lets the process manager's view of the applications catch up.
    RunCurrentEventLoop(1.0);
    // Starting from kNoProcess makes GetNextProcess give the first process; each call then moves
    // next on by one, and an error status ends the walk.
    ProcessSerialNumber next{0, kNoProcess};
    while (GetNextProcess(&next) == noErr) {
        // A caller that looks for its own creator code thus finds only another instance.
        if (sameProcess(next, current)) {
            continue;
        }
        ProcessInfoRec info{};
        // Tells the call how large the record is. The pointer fields stay null, so the name and
        // file location are not asked for.
        info.processInfoLength = sizeof info;
        if (GetProcessInformation(&next, &info) == noErr && info.processSignature == creator) {
            if (psn != nullptr) {
                *psn = next;
            }
            return true;
        }
    }
    return false;
}

// The result is null both when pid is not among the listed applications and when its bundle has no
// identifier.
CStringRef FindBundleIDForProcess(int pid) {
    for (const internal::SApplicationProcess &application : internal::listApplicationProcesses()) {
        if (application.pid == pid) {
            return bundleIdentifierAt(application.bundlePath);
        }
    }
    return CStringRef();
}

bool FindProcessWithBundleID(const CStringRef &bundleID, int *pid) {
    if (pid != nullptr) {
        *pid = 0;
    }
    if (bundleID.isNull()) {
        return false;
    }
    for (const internal::SApplicationProcess &application : internal::listApplicationProcesses()) {
        const CStringRef identifier = bundleIdentifierAt(application.bundlePath);
        if (!identifier.isNull() && identifier->compare(*bundleID) == 0) {
            if (pid != nullptr) {
                *pid = application.pid;
            }
            return true;
        }
    }
    return false;
}

bool FindProcessWithName(const char *name, int *pid, const unsigned int *uid) {
    throwIfNull(name, "name");
    for (const kinfo_proc &process : internal::readProcessTable()) {
        // The comparison covers the terminating null where the name fits the field, so "foo" does
        // not match a process called "foobar".
        if (std::strncmp(process.kp_proc.p_comm, name, sizeof process.kp_proc.p_comm) == 0 &&
            (uid == nullptr || process.kp_eproc.e_ucred.cr_uid == *uid)) {
            if (pid != nullptr) {
                *pid = process.kp_proc.p_pid;
            }
            return true;
        }
    }
    return false;
}

CStringRef GetConsoleUserName() {
    ScopedRef<CFStringRef> name(SCDynamicStoreCopyConsoleUser(nullptr, nullptr, nullptr));
    return name.get() != nullptr ? CStringRef(new CString(name.get())) : CStringRef();
}

CStringRef GetEffectiveUserName() {
    const uid_t user = geteuid();
    const std::optional<std::string> name = userNameOf(user);
    if (!name) {
        // Throw does not return, so name holds a value below.
        CParamException(CException::kParamError, "getpwuid(%d) returned NULL\n", int(user)).Throw();
    }
    return CStringRef(new CString(name->c_str(), kCFStringEncodingUTF8));
}

} // namespace tessik::ProcessUtilities

OSStatus ProcessUtilitiesLaunchApplicationBySignature(uint32_t creator, uint32_t launchFlags,
                                                      const char *fallbackAppURL) {
    using namespace tessik::ProcessUtilities;
    // Needed here because LaunchApplicationBySignature launches without first looking for a
    // running instance.
    if (FindProcessWithSignature(creator, nullptr)) {
        return noErr;
    }
    // Built only when a launch is needed, so null or unparsable text goes unnoticed while the
    // creator is running.
    const CURLRef url(new CURL(tessik::CSTR(fallbackAppURL)));
    return LaunchApplicationBySignature(creator, launchFlags, nullptr, &url);
}

Boolean ProcessUtilitiesFindProcessWithSignature(uint32_t creator, ProcessSerialNumber *psn) {
    return tessik::ProcessUtilities::FindProcessWithSignature(creator, psn) ? 1 : 0;
}
