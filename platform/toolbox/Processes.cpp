/*
 * Answers process queries by scanning the system's process ids for those of the effective user
 * whose executable lies in a bundle. A caller walks the applications by feeding GetNextProcess its
 * own last answer, then passes each serial number to GetProcessInformation, which checks the
 * process again because it may have ended in between. Nothing is remembered between calls.
 * RunCurrentEventLoop stands apart: it serves the calling thread's run loop until a deadline.
 */
#include "platform/toolbox/Processes.h"

#include "platform/bsd/ProcFS.h"
#include "platform/cf/BundleLayout.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFRunLoop.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The bundle folder of an application process: the nearest bundle of its
// executable.
std::optional<std::string> applicationBundleOf(pid_t pid) {
    // The owner is compared first, so another user's executable is not looked up.
    if (platform::bsd::effectiveUserOf(pid) != geteuid()) {
        return std::nullopt;
    }
    const std::optional<std::string> executable = platform::bsd::executableOf(pid);
    return executable ? platform::cf::nearestBundleOf(*executable) : std::nullopt;
}

OSType signatureOf(const std::string &bundlePath) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(bundlePath.data()),
                                                           static_cast<CFIndex>(bundlePath.size()), true);
    CFBundleRef bundle = url != nullptr ? CFBundleCreate(nullptr, url) : nullptr;
    // This value is the answer when no URL or bundle can be made from the path.
    UInt32 creator = 0x3f3f3f3f;
    if (bundle != nullptr) {
        CFBundleGetPackageInfo(bundle, nullptr, &creator);
        CFRelease(bundle);
    }
    if (url != nullptr) {
        CFRelease(url);
    }
    return creator;
}

} // namespace

OSErr GetCurrentProcess(ProcessSerialNumber *psn) {
    if (psn == nullptr) {
        return paramErr;
    }
    *psn = ProcessSerialNumber{0, UInt32(getpid())};
    return noErr;
}

OSErr GetNextProcess(ProcessSerialNumber *psn) {
    if (psn == nullptr) {
        return paramErr;
    }
    if (psn->highLongOfPSN != 0) {
        return procNotFound;
    }
    for (const pid_t pid : platform::bsd::listProcessIDs()) {
        // Comparing ids instead of remembering a position lets the walk go on after the previous
        // process has ended: from 120, with applications 90 and 300 running, the answer is 300.
        // The first larger id wins, so the list has to be in ascending order or applications would
        // be skipped.
        if (UInt32(pid) > psn->lowLongOfPSN && applicationBundleOf(pid)) {
            *psn = ProcessSerialNumber{0, UInt32(pid)};
            return noErr;
        }
    }
    return procNotFound;
}

OSErr GetProcessInformation(const ProcessSerialNumber *psn, ProcessInfoRec *info) {
    // The caller fills in processInfoLength before the call; the other fields are only written.
    if (psn == nullptr || info == nullptr || info->processInfoLength != sizeof(ProcessInfoRec)) {
        return paramErr;
    }
    // A nonzero high word or a zero id names no process, so neither is looked up.
    const std::optional<std::string> bundle =
        psn->highLongOfPSN == 0 && psn->lowLongOfPSN > 0 ? applicationBundleOf(pid_t(psn->lowLongOfPSN)) : std::nullopt;
    if (!bundle) {
        return procNotFound;
    }
    info->processNumber = *psn;
    info->processSignature = signatureOf(*bundle);
    return noErr;
}

OSStatus RunCurrentEventLoop(EventTimeout inTimeout) {
    // A negative or zero time-out puts the deadline at the present, so the call returns noErr
    // without running the loop.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(inTimeout > 0 ? inTimeout : 0.0));
    for (;;) {
        // Worked out anew on each pass, so a run that ends early does not lengthen the wait: 0.5
        // seconds into a 2 second time-out, the next run gets 1.5.
        const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
        if (left.count() <= 0) {
            return noErr;
        }
        const SInt32 result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, left.count(), false);
        if (result == kCFRunLoopRunStopped) {
            return noErr;
        }
        // With nothing to serve the loop returns at once; the wait still lasts.
        if (result == kCFRunLoopRunFinished) {
            // The next pass then finds no time left and returns.
            std::this_thread::sleep_until(deadline);
        }
    }
}
