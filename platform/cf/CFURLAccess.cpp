/*
 * Loads the file behind a "file" URL into a data object. The URL is first reduced to a local path,
 * then the file is opened, checked and read; each step gives 0 or the error code that the caller
 * receives, and a failed step ends the work.
 */
#include "platform/cf/CFURLAccess.h"

#include "platform/cf/internal/Data.h"
#include "platform/internal/Descriptors.h"
#include "platform/internal/Misuse.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The options decide whether case counts; the temporary string is released here.
bool equalsASCII(CFStringRef string, const char *text, CFStringCompareFlags options) {
    CFStringRef other = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    const bool equal = CFStringCompare(string, other, options) == kCFCompareEqualTo;
    CFRelease(other);
    return equal;
}

// The POSIX path of a "file" URL of this host, or the code that refuses it.
SInt32 localPath(CFURLRef url, std::string &path) {
    CFStringRef scheme = CFURLCopyScheme(url);
    const bool isFile = scheme != nullptr && equalsASCII(scheme, "file", kCFCompareCaseInsensitive);
    if (scheme != nullptr) {
        CFRelease(scheme);
    }
    if (!isFile) {
        return kCFURLUnknownSchemeError;
    }
    CFStringRef host = CFURLCopyHostName(url);
    const bool isLocal = host == nullptr || equalsASCII(host, "localhost", kCFCompareCaseInsensitive);
    if (host != nullptr) {
        CFRelease(host);
    }
    CFStringRef posix = isLocal ? CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle) : nullptr;
    if (posix == nullptr) {
        return kCFURLResourceNotFoundError;
    }
    const char *utf8 = CFStringGetCStringPtr(posix, kCFStringEncodingUTF8);
    // A path without a UTF-8 form becomes empty and is reported as not found below.
    path = utf8 != nullptr ? utf8 : "";
    CFRelease(posix);
    return path.empty() ? kCFURLResourceNotFoundError : 0;
}

// Takes an errno value; what is neither a missing file nor a refused access becomes the unknown
// error.
SInt32 codeFor(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return kCFURLResourceNotFoundError;
    case EACCES:
    case EPERM:
        return kCFURLResourceAccessViolationError;
    default:
        return kCFURLUnknownError;
    }
}

// Reads the regular file whole, growing as it reads: a size it reports is
// never trusted to size the buffer.
SInt32 readRegularFile(const std::string &path, std::string &bytes) {
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    const platform::ScopedDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        return codeFor(errno);
    }
    struct stat status {};
    // Asks about the open descriptor, not the path, so the file checked is the very file read even
    // if the path is replaced meanwhile.
    if (fstat(file.get(), &status) != 0) {
        return codeFor(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return kCFURLResourceAccessViolationError;
    }
    const int error = platform::readToEnd(file.get(), bytes);
    return error == 0 ? 0 : codeFor(error);
}

} // namespace

// The outputs are cleared before the first step that can fail, so a false result leaves no stale
// pointer behind. On success *errorCode is set to 0.
Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef, CFURLRef url, CFDataRef *resourceData,
                                                 CFDictionaryRef *properties, CFArrayRef, SInt32 *errorCode) {
    if (url == nullptr || resourceData == nullptr) {
        platform::stopOnMisuse("CFURLCreateDataAndPropertiesFromResource", "called with NULL");
    }
    *resourceData = nullptr;
    if (properties != nullptr) {
        *properties = nullptr;
    }
    std::string path;
    std::string bytes;
    SInt32 code = localPath(url, path);
    // The path is filled in only when localPath gives 0.
    if (code == 0) {
        code = readRegularFile(path, bytes);
    }
    if (errorCode != nullptr) {
        *errorCode = code;
    }
    if (code != 0) {
        return false;
    }
    *resourceData = new platform::cf::Data(std::move(bytes));
    return true;
}
