/*
 * Finds, names, creates and deletes files for callers that work with paths, URLs or toolbox file
 * specifications. The specification overloads convert their input step by step until they hold a
 * file reference, which getFSSpecFromFSRef turns into the result. Temporary files are made in two
 * stages, first a name and then an exclusive creation that asks for a new name on a clash. The two
 * functions that take URL text from outside check it before it becomes a path. Core Foundation
 * objects are released by hand here, so the order of release, null check and throw matters.
 */
#include "tessik/utilities/FileUtilities.h"

#include "platform/toolbox/CatalogInfo.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/Navigation.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/CUUIDString.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tessik::FileUtilities {

namespace {

constexpr DescType kFileSpecType = 0x66737320; // 'fss '

CStringRef utf8(const std::string &text) { return CStringRef(new CString(text.c_str(), kCFStringEncodingUTF8)); }

// Null and empty paths answer false, so an unset TMPDIR can be passed straight in. stat follows
// links, so a link to a folder counts as a folder.
bool isFolder(const char *path) {
    struct stat status {};
    return path != nullptr && path[0] != '\0' && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// The C library's temporary-name rules: TMPDIR when it names a folder, else
// the directory given, else /tmp; a name no file has yet.
std::string temporaryPath(const CStringRef &directory) {
    std::string folder = "/tmp";
    if (isFolder(std::getenv("TMPDIR"))) {
        folder = std::getenv("TMPDIR");
    } else if (!directory.isNull() && isFolder(directory->getUTF8Ptr())) {
        folder = directory->getUTF8Ptr();
    }
    // Each thread seeds and keeps its own generator, so no lock is needed.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        std::string name = folder + "/file";
        for (int i = 0; i < 6; ++i) {
            // The subtracted 1 keeps the array's terminating zero out of the choice, leaving 62
            // characters.
            name += kLetters[random() % (sizeof kLetters - 1)];
        }
        struct stat status {};
        // lstat looks at a link itself, so a dangling link still counts as a taken name. The
        // answer holds only for this moment; createTemporaryFile settles any race through O_EXCL.
        if (lstat(name.c_str(), &status) != 0 && errno == ENOENT) {
            return name;
        }
    }
}

// The format with its "%s" replaced by the text. The format comes from the
// caller, so it is never used as a printf format: other '%' stay as written.
std::string fillFormat(const CStringRef &format, const std::string &text) {
    std::string filled = format->getUTF8Ptr();
    // Just the first "%s" is replaced: "clip%s.mov" with the text "X" becomes "clipX.mov", and a
    // second "%s" would stay in the name.
    const size_t at = filled.find("%s");
    if (at == std::string::npos) {
        CParamException(CException::kParamError, "temporary file name format has no %%s: %s", filled.c_str()).Throw();
    }
    return filled.replace(at, 2, text);
}

CStringRef getUserDirectoryPath(uint32_t folderType, bool create) {
    FSRef folder{};
    const OSErr status = FSFindFolder(kOnAppropriateDisk, folderType, create, &folder);
    if (status != noErr) {
        internal::throwFailure<CException>(kinds::kIO, "failed to create FSRef for directory = %x, error = %d",
                                           unsigned(folderType), status);
    }
    CFURLRef urlRef = CFURLCreateFromFSRef(nullptr, &folder);
    throwIfNull(urlRef, "urlRef");
    CFStringRef cfString = CFURLCopyFileSystemPath(urlRef, kCFURLPOSIXPathStyle);
    // Released before the null check on cfString, so that a throw there does not leak the URL.
    CFRelease(urlRef);
    throwIfNull(cfString, "cfString");
    CStringRef pathString(new CString(cfString));
    CFRelease(cfString);
    return pathString;
}

// The URL's text with any password hidden, for messages.
std::string maskedText(const CStringRef &url) {
    // This runs while another error is being reported. A CException raised for the text itself
    // ends in the placeholder, so it does not displace the caller's own message.
    try {
        CURL parsed(url);
        return parsed.getString(true)->getUTF8Ptr();
    } catch (const CException &) {
        return "(no URL)";
    }
}

bool isLocalFileURL(const CURL &url) {
    const CStringRef scheme = url.getScheme();
    const CStringRef host = url.getHostName();
    return !scheme.isNull() && scheme->compare(*CSTR("file"), true) == 0 &&
           (host.isNull() || host->getLength() == 0 || host->compare(*CSTR("localhost"), true) == 0);
}

// Not empty, "." or "..", and without '/' or NUL.
bool isSingleFileName(CFStringRef name) {
    const CFIndex length = name == nullptr ? 0 : CFStringGetLength(name);
    for (CFIndex i = 0; i < length; ++i) {
        const UniChar unit = CFStringGetCharacterAtIndex(name, i);
        // A '/' would lead into another folder, and a NUL would cut the name short where
        // createLocalFileURL reads it as a C string.
        if (unit == u'/' || unit == 0) {
            return false;
        }
    }
    const bool dots = length <= 2 && CFStringGetCharacterAtIndex(name, 0) == u'.' &&
                      (length == 1 || CFStringGetCharacterAtIndex(name, 1) == u'.');
    return length > 0 && !dots;
}

} // namespace

bool getFSSpecFromFSRef(FSRef *ref, FSSpec *spec) {
    // kFSCatInfoNone asks for no catalog data; the specification is the one result wanted. The
    // function therefore returns true or throws, and never answers false.
    const OSErr status = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr);
    if (status != noErr) {
        internal::throwFailure<CUtilityException>(kinds::kFileSpecification, "FSGetCatalogInfo failed with error = %d",
                                                  status);
    }
    return true;
}

bool getFSSpecFromPath(unsigned char *path, FSSpec *spec) {
    // The bytes are read as zero-terminated UTF-8, not as a length-prefixed toolbox string,
    // despite the unsigned char type.
    return getFSSpecFromPath(utf8(reinterpret_cast<const char *>(path)), spec);
}

bool getFSSpecFromPath(const CStringRef &path, FSSpec *spec) {
    return getFSSpecFromURL(CURLRef(new CURL(path, false)), spec);
}

bool getFSSpecFromURL(const CURLRef &url, FSSpec *spec) { return getFSSpecFromURL(url->getURLRef(), spec); }

// Tries the platform's direct conversion first, then goes through the POSIX path text. Failing to
// get a reference answers false, while a failure after that point throws from getFSSpecFromFSRef.
bool getFSSpecFromURL(CFURLRef url, FSSpec *spec) {
    FSRef ref{};
    if (CFURLGetFSRef(url, &ref)) {
        return getFSSpecFromFSRef(&ref, spec);
    }
    CFStringRef path = url == nullptr ? nullptr : CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    if (path == nullptr) {
        return false;
    }
    char bytes[1024];
    // The buffer includes the terminating zero, so a path of more than 1023 UTF-8 bytes does not
    // convert and the answer is false.
    const bool converted = CFStringGetCString(path, bytes, sizeof bytes, kCFStringEncodingUTF8);
    CFRelease(path);
    if (converted && FSPathMakeRef(reinterpret_cast<const UInt8 *>(bytes), &ref, nullptr) == noErr) {
        return getFSSpecFromFSRef(&ref, spec);
    }
    return false;
}

// With a format, the path from temporaryPath serves only to supply the folder: its last component
// is dropped and the filled format takes its place. So "/tmp/fileAb3dE9" and "clip%s.mov" give
// "/tmp/clip", the UUID text and ".mov". That second name is not looked up on disk; its uniqueness
// rests on the UUID.
CStringRef generateTemporaryFileName(const CStringRef &directory, const CStringRef &format) {
    const std::string path = temporaryPath(directory);
    if (format.isNull()) {
        return CStringRef(new CString(path.c_str(), kCFStringEncodingMacRoman));
    }
    CURLRef urlRef(new CURL(utf8(path), false));
    throwIfNull(urlRef.get(), "urlRef");
    CURLRef pathRef(urlRef->copyWithoutLastPathComponent());
    throwIfNull(pathRef.get(), "pathRef");
    const CUUIDString uuid;
    CURLRef uniqueURL(pathRef->copyAndAppendString(utf8(fillFormat(format, uuid.getUTF8Ptr())), false));
    throwIfNull(uniqueURL.get(), "uniqueURL");
    CStringRef fullName = uniqueURL->getFileSystemPath(CURL::kPOSIXPathStyle);
    throwIfNull(fullName.get(), "fullName");
    return fullName;
}

CStringRef createTemporaryFile(const CStringRef &directory, const CStringRef &format) {
    for (;;) {
        CStringRef tempFile = generateTemporaryFileName(directory, format);
        throwIfNull(tempFile.get(), "tempFile");
        // O_EXCL makes the existence check and the creation one step, so a file or link that
        // appeared since the name was chosen gives EEXIST and the loop picks another name. Read
        // access is enough because the descriptor is closed without being used for data.
        const int descriptor = open(tempFile->getUTF8Ptr(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            // The process's umask may have removed bits from the mode given to open; this sets
            // exactly 0600.
            fchmod(descriptor, 0600);
            close(descriptor);
            return tempFile;
        }
        // Only a name clash is worth another try. Other errors, such as a folder without write
        // permission, would come back for each new name.
        if (errno != EEXIST) {
            internal::throwFailure<CFileException>(kinds::kFileOpen, "could not create temporary file '%s'",
                                                   tempFile->getUTF8Ptr());
        }
    }
}

CStringRef getMoviesDirectoryPath(bool create) { return getUserDirectoryPath(kMovieDocumentsFolderType, create); }

CStringRef createLocalPathName() { return getMoviesDirectoryPath(true); }

void deleteURL(const CStringRef &url) {
    CURL parsed(url);
    if (!isLocalFileURL(parsed)) {
        CParamException(CException::kParamError, "not a local file URL: %s", maskedText(url).c_str()).Throw();
    }
    const CStringRef path = parsed.getFileSystemPath(CURL::kPOSIXPathStyle);
    if (unlink(path->getUTF8Ptr()) != 0) {
        // Saved at once, since building the exception may make calls that change errno.
        const int error = errno;
        internal::throwFailure<CException>(kinds::kIO, "failed to delete file %s, error = %d", url->getUTF8Ptr(),
                                           error);
    }
}

CStringRef createLocalFileURL(const CStringRef &url) {
    // The folder is looked up, and made if missing, before the URL is examined, so a refused URL
    // can still leave a new Movies folder behind.
    const CStringRef folder = createLocalPathName();
    CFURLRef urlRef = CFURLCreateWithString(nullptr, url->getStringRef(), nullptr);
    throwIfNull(urlRef, "urlRef");
    CFStringRef escaped = CFURLCopyLastPathComponent(urlRef);
    CFRelease(urlRef);
    throwIfNull(escaped, "fileName");
    CFStringRef none = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    CFStringRef decoded = CFURLCreateStringByReplacingPercentEscapes(nullptr, escaped, none);
    CFRelease(none);
    CFRelease(escaped);
    // The name comes from another URL: it must stay one file inside the folder.
    if (!isSingleFileName(decoded)) {
        // A name whose escapes do not decode arrives here as null, which CFRelease must not be
        // given.
        if (decoded != nullptr) {
            CFRelease(decoded);
        }
        CParamException(CException::kParamError, "no file name in URL %s", maskedText(url).c_str()).Throw();
    }
    const CStringRef fileName(new CString(decoded));
    CFRelease(decoded);
    const std::string path = std::string(folder->getUTF8Ptr()) + "/" + fileName->getUTF8Ptr();
    CFStringRef pathText = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    // Escapes the path anew, so a decoded "my clip.mov" appears as "my%20clip.mov" in the
    // resulting URL.
    CFURLRef outputURLRef = CFURLCreateWithFileSystemPath(nullptr, pathText, kCFURLPOSIXPathStyle, false);
    CFRelease(pathText);
    throwIfNull(outputURLRef, "outputURLRef");
    // CFURLGetString gives no reference of its own, so the text is taken before the URL is
    // released.
    CStringRef text(new CString(CFURLGetString(outputURLRef)));
    CFRelease(outputURLRef);
    return text;
}

OSErr NavGetFileSpec(FSSpec &spec) {
    NavReplyRecord reply{};
    OSErr status = NavGetFile(nullptr, &reply, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status == noErr) {
        AEKeyword keyword = 0;
        AEDesc item{};
        // Apple event lists count from 1, so this takes the first chosen file and asks for it as a
        // file specification.
        status = AEGetNthDesc(&reply.selection, 1, kFileSpecType, &keyword, &item);
        if (status == noErr) {
            status = AEGetDescData(&item, &spec, sizeof spec);
            // The descriptor exists only after AEGetNthDesc succeeded, hence its disposal inside
            // this branch, whereas the reply is disposed of on each path.
            AEDisposeDesc(&item);
        }
    }
    NavDisposeReply(&reply);
    return status;
}

} // namespace tessik::FileUtilities
