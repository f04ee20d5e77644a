// The base library's bundles, as far as applications need them.
//
// A bundle is a folder ("Name.app" for an application) holding
// Contents/Info.plist, an XML property list whose top-level dictionary names
// the bundle's identifier (CFBundleIdentifier), its four-character type and
// creator (CFBundlePackageType, CFBundleSignature) and its executable
// (CFBundleExecutable), which lies in Contents/Tervo/. Info.plist is read
// once, when the bundle object is made; a missing or unreadable one, or keys
// it lacks or holds as anything but a string, leave those answers empty.
// Bundles are immutable and may be read from any thread.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFURLObject.h"

typedef struct __CFBundle *CFBundleRef;

// A new bundle (the caller's reference) for a file URL naming a folder;
// null for anything else.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// The identifier, kept by the bundle; null when Info.plist names none.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
// The type and creator codes; '????' for one that Info.plist does not give
// as four characters. Either pointer may be null.
void CFBundleGetPackageInfo(CFBundleRef bundle, UInt32 *packageType, UInt32 *packageCreator);
// A new file URL of Contents/Tervo/<CFBundleExecutable>, or null when
// Info.plist names no executable.
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
