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
//
// Localized strings come from Contents/Resources/<language>.lproj/
// <table>.strings (platform/cf/internal/StringsTable.h: "key" = "value";
// pairs, UTF-16 with a byte-order mark or UTF-8, at most 16 MiB; a malformed
// table counts as empty). Languages are tried in this order, each given with
// a region first as itself and then without it: the entries of LANGUAGE, the
// first of LC_ALL, LC_MESSAGES and LANG that is set (less its codeset and
// modifier; "C" and "POSIX" name none), the bundle's
// CFBundleDevelopmentRegion, then "en". The first table that holds the key
// answers.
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

// The bundle of the running program: the bundle whose Contents/Tervo/ holds
// the executable (/proc/self/exe), else the executable's folder as a bundle.
// Made once and kept for the process; not the caller's reference.
CFBundleRef CFBundleGetMainBundle(void);
// The main bundle, or else a living bundle made by CFBundleCreate, whose
// identifier equals bundleID; null when there is none. Not the caller's
// reference: it lives while the bundle's own references do.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
// A new string (the caller's reference): the key's value in the table
// (tableName null: "Localizable"); for a key no table holds, value when it
// is a non-empty string, else the key itself.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName);
