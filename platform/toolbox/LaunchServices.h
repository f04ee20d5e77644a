// The application-launch service: finds applications by bundle identifier
// or creator code, and launches them.
//
// Applications are the bundles "Name.app" (platform/cf/CFBundle.h) found
// directly in the application folders, searched in order; by default
// "$HOME/Applications" and then "/Applications". The first bundle whose
// identifier equals the wanted one exactly, or whose creator equals the
// wanted code, is the one found.
//
// Opening an application starts its executable with posix_spawn, in a new
// session, from a short-lived intermediate process, so the application is
// never the caller's child (it cannot linger as the caller's zombie). It
// inherits the environment, the standard output and error and no other
// descriptor; its standard input is /dev/null; its only argument is the
// executable's path. An open returns once the executable has started; it
// does not wait for the application to be ready, unless it has an initial
// event (passThruParams) to deliver: then it waits until the application
// listens for events (platform/toolbox/AppleEvents.h), for the event
// service's default time-out, and sends it the event without waiting for a
// reply.
//
// Statuses: noErr; kLSApplicationNotFoundErr when no application matches;
// paramErr for missing or unsupported arguments (documents to open, a URL
// that names no application bundle, an initial event that is no event or
// too large to send); kLSNoExecutableErr when the bundle names no
// executable or it cannot be started; kLSUnknownErr when the system cannot
// start the intermediate process; for an initial event, errAETimeout when
// the application does not listen in time and procNotFound when it ends
// first (it was started all the same). The calls may be made from any
// thread.
#pragma once

#include "platform/cf/CFArray.h"
#include "platform/cf/CFBase.h"
#include "platform/cf/CFURLObject.h"
#include "platform/toolbox/AEDataModel.h"
#include "platform/toolbox/FSRef.h"

#include <string>
#include <vector>

typedef UInt32 LSLaunchFlags;

enum : OSStatus {
    kLSUnknownErr = -10810,
    kLSApplicationNotFoundErr = -10814,
    kLSNoExecutableErr = -10827,
};

enum : OSType { kLSUnknownCreator = 0 };

enum : LSLaunchFlags {
    kLSLaunchDefaults = 0x00000001,
    kLSLaunchAsync = 0x00010000,
};

struct LSLaunchURLSpec {
    CFURLRef appURL;
    CFArrayRef itemURLs; // documents to open: must be null
    const AEDesc *passThruParams;
    LSLaunchFlags launchFlags;
    void *asyncRefCon;
};

struct LSLaunchFSRefSpec {
    const FSRef *appRef;
    CFIndex numDocs; // documents to open: must be 0
    const FSRef *itemRefs;
    const AEDesc *passThruParams;
    LSLaunchFlags launchFlags;
    void *asyncRefCon;
};

// The folders searched for applications, in order (the stand-in's own
// setting; not a call of the platform).
void LSSetApplicationFolders(const std::vector<std::string> &folders);
std::vector<std::string> LSCopyApplicationFolders();

// Finds the application with the creator (kLSUnknownCreator: any) and the
// bundle identifier (null: any); at least one must be given, and inName must
// be null. Fills outAppRef and/or outAppURL (a new reference) when not null.
OSStatus LSFindApplicationForInfo(OSType inCreator, CFStringRef inBundleID, CFStringRef inName, FSRef *outAppRef,
                                  CFURLRef *outAppURL);
// Launches the application bundle the file URL names; outLaunchedURL, when
// not null, receives a new reference to that URL.
OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef *outLaunchedURL);
OSStatus LSOpenFromURLSpec(const LSLaunchURLSpec *inLaunchSpec, CFURLRef *outLaunchedURL);
OSStatus LSOpenFromRefSpec(const LSLaunchFSRefSpec *inLaunchSpec, FSRef *outLaunchedRef);
