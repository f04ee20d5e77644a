// The base library's URL objects (CFURLRef). The escaping calls on URL text
// are in CFURL.h, which this header includes.
//
// A URL keeps the text it was made from exactly as given (CFURLGetString
// returns it, CFEqual compares it) and splits it into the parts RFC 1808
// names (platform/cf/internal/URLSyntax.h): scheme, user, password, host,
// port, path, parameter string, query and fragment. URLs are immutable and
// may be read from any number of threads; Create and Copy calls return a new
// reference, the caller's (CFRelease), or null when the text is no URL text.
// Parts are copied with their escapes replaced and read as UTF-8 (null when
// they do not decode, or when an escape stands for a zero byte, which would
// cut a name or path short); the parameter string, query and fragment are copied
// with the escapes named by charactersToLeaveEscaped kept (null keeps all,
// the empty string none). Absent parts, and every part but the scheme of a
// URL that cannot be decomposed, are null; an empty host or user name is
// absent, and the port is -1.
//
// File-system paths: a path makes a "file://" URL of its bytes, escaped per
// byte, with '/' added for a folder; a relative path is taken from the
// current folder. Back from a URL, a path has its escapes replaced and no
// trailing '/' (but "/" itself). Path style kCFURLHFSPathStyle is the
// colon-separated style of platform/cf/internal/HFSPath.h. The path calls
// work on any URL that can be decomposed; the copy calls change the path
// alone and keep every other part.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"

struct FSRef;

typedef const struct __CFURL *CFURLRef;
typedef CFIndex CFURLPathStyle;

enum : CFURLPathStyle {
    kCFURLPOSIXPathStyle = 0,
    kCFURLHFSPathStyle = 1,
};

// Null for the empty text and for text that is no URL text (blanks, control
// characters, raw non-ASCII). The stand-in resolves no relative URL:
// baseURL must be null.
CFURLRef CFURLCreateWithString(CFAllocatorRef allocator, CFStringRef URLString, CFURLRef baseURL);
// The URL whose text is the bytes in the encoding; null when they do not
// decode or are no URL text. baseURL must be null (see above); the
// compatibility mode changes nothing here.
CFURLRef CFURLCreateAbsoluteURLWithBytes(CFAllocatorRef allocator, const UInt8 *relativeURLBytes, CFIndex length,
                                         CFStringEncoding encoding, CFURLRef baseURL, Boolean useCompatibilityMode);
// Null for the empty path, a style other than the two above, or an HFS path
// that maps to no POSIX path.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory);
// The path as bufLen bytes (any bytes but zero); null for none.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8 *buffer, CFIndex bufLen,
                                                 Boolean isDirectory);
// Null when the reference no longer names its file.
CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef *fsRef);
// For a "file" URL of this host naming an existing file; false otherwise.
Boolean CFURLGetFSRef(CFURLRef url, FSRef *fsRef);

// The URL's own text; the URL keeps the reference.
CFStringRef CFURLGetString(CFURLRef url);
Boolean CFURLCanBeDecomposed(CFURLRef url);

CFStringRef CFURLCopyScheme(CFURLRef url);
CFStringRef CFURLCopyHostName(CFURLRef url);
CFStringRef CFURLCopyUserName(CFURLRef url);
CFStringRef CFURLCopyPassword(CFURLRef url);
SInt32 CFURLGetPortNumber(CFURLRef url);
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle);
// The last component of the path without a trailing '/'; "/" for the root.
CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
// The text after the last '.' of the last component, when that '.' neither
// begins nor ends it; null when there is none.
CFStringRef CFURLCopyPathExtension(CFURLRef url);
CFStringRef CFURLCopyParameterString(CFURLRef url, CFStringRef charactersToLeaveEscaped);
CFStringRef CFURLCopyQueryString(CFURLRef url, CFStringRef charactersToLeaveEscaped);
CFStringRef CFURLCopyFragment(CFURLRef url, CFStringRef charactersToLeaveEscaped);

// The folder that holds the last component ("/a/b/c" and "/a/b/c/" give
// "/a/b/"; the root stays the root, a relative single name gives "./").
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);
CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef allocator, CFURLRef url);
// The component is plain text, escaped per UTF-8 byte ('/' stays a separator).
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory);
// Null when the path has no last component to extend.
CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef allocator, CFURLRef url, CFStringRef extension);
