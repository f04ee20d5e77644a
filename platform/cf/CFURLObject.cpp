/*
 * Implements URL objects as unchanging UTF-8 text plus the positions of its parts. Whatever the
 * source (a string, bytes, a file path or an FSRef), makeURL parses the text, so an object exists
 * only for text the parser accepts. The copying calls cut a part out of the text and decode it as
 * they need; the editing calls put a new path between the untouched text on either side and parse
 * the result as a new URL. References returned by Create and Copy calls are the caller's.
 */
#include "platform/cf/CFURLObject.h"

#include "platform/cf/internal/HFSPath.h"
#include "platform/cf/internal/URLSyntax.h"
#include "platform/internal/CFObject.h"
#include "platform/internal/Misuse.h"
#include "platform/internal/TextEncoding.h"
#include "platform/objc/NSString.h"
#include "platform/toolbox/FSRef.h"

#include <climits>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::CFObject;
using platform::cf::TextRange;
using platform::cf::URLParts;

// Gives a new reference, or null when the bytes are not valid UTF-8, as can happen once escapes
// are replaced.
CFStringRef stringFromUTF8(std::string_view bytes) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                   static_cast<CFIndex>(bytes.size()), kCFStringEncodingUTF8, false);
}

// The string's UTF-8 form, kept since it was made; none with an unpaired
// surrogate.
std::optional<std::string> utf8Of(CFStringRef string) {
    if (string->utf8() == nullptr) {
        return std::nullopt;
    }
    return std::string(string->utf8(), string->utf8Length());
}

// The parts are ranges into m_text, not copies, so the text must stay as it was parsed; the
// members are const for that reason.
class URL : public CFObject {
  public:
    // m_string is built from the member m_text, as the parameter has been moved from by then. This
    // relies on m_text being declared first.
    URL(std::string text, const URLParts &parts)
        : m_text(std::move(text)), m_parts(parts), m_string(stringFromUTF8(m_text)) {}
    ~URL() override { CFRelease(m_string); }

    CFTypeID typeID() const override { return platform::kURLTypeID; }
    bool equals(const CFObject &other) const override { return m_text == static_cast<const URL &>(other).m_text; }
    // Made from the same text equals compares, so equal URLs have equal hashes.
    CFHashCode hash() const override { return std::hash<std::string>()(m_text); }
    std::string description() const override { return m_text; }

    const std::string &text() const { return m_text; }
    const URLParts &parts() const { return m_parts; }
    CFStringRef string() const { return m_string; }
    // Does not look at decomposable: callers check that themselves before they use the result.
    std::string_view path() const { return m_parts.path.of(m_text); }
    // The part, or nothing for an absent one or any part of a URL that
    // cannot be decomposed.
    std::optional<std::string_view> part(const std::optional<TextRange> &range) const {
        if (!range || !m_parts.decomposable) {
            return std::nullopt;
        }
        return range->of(m_text);
    }

  private:
    const std::string m_text;
    const URLParts m_parts;
    const CFStringRef m_string;
};

// Undoes the cast in makeURL step by step: the reference holds a CFObject pointer, so it has to be
// read back as one before going down to URL.
const URL &urlOf(CFURLRef ref, const char *call) {
    if (ref == nullptr) {
        platform::stopOnMisuse(call, "called with NULL");
    }
    return *static_cast<const URL *>(reinterpret_cast<const CFObject *>(ref));
}

CFURLRef makeURL(std::string text) {
    const std::optional<URLParts> parts = platform::cf::parseURL(text);
    if (!parts) {
        return nullptr;
    }
    // The parts were found before the text is moved; as they are offsets, they stay right in its
    // new place.
    return reinterpret_cast<CFURLRef>(static_cast<CFObject *>(new URL(std::move(text), *parts)));
}

// The bytes of a name or path: escapes replaced; none when an escape is
// malformed or stands for a zero byte, which would cut the name short
// wherever it is handed on as C text.
std::optional<std::string> nameBytes(std::string_view part) {
    std::optional<std::string> bytes = platform::cf::unescapeBytes(part);
    if (bytes && bytes->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return bytes;
}

// The part as a name read as UTF-8; null when absent, when empty and
// emptyIsAbsent, or when it does not decode.
CFStringRef copyDecoded(std::optional<std::string_view> part, bool emptyIsAbsent) {
    if (!part || (emptyIsAbsent && part->empty())) {
        return nullptr;
    }
    const std::optional<std::string> bytes = nameBytes(*part);
    // Escapes are replaced in a part already cut out, so an escaped delimiter cannot shift where
    // the part ends.
    return bytes ? stringFromUTF8(*bytes) : nullptr;
}

// Returns null only for an absent part or a failed conversion; a part that is present but empty
// gives an empty string.
CFStringRef copyKeepingEscapes(std::optional<std::string_view> part, CFStringRef charactersToLeaveEscaped) {
    if (!part) {
        return nullptr;
    }
    CFStringRef raw = stringFromUTF8(*part);
    // With a null set every escape stays, so the raw text is already the answer and its reference
    // passes to the caller.
    if (charactersToLeaveEscaped == nullptr) {
        return raw;
    }
    CFStringRef replaced = CFURLCreateStringByReplacingPercentEscapes(nullptr, raw, charactersToLeaveEscaped);
    CFRelease(raw);
    return replaced;
}

// A file URL of path bytes: absolute ones as they are, relative ones from
// the current folder.
CFURLRef fileURL(std::string path, bool isDirectory) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return nullptr;
    }
    if (path[0] != '/') {
        char folder[PATH_MAX];
        if (getcwd(folder, sizeof folder) == nullptr) {
            return nullptr;
        }
        // The root folder already ends in '/', which a zero at index 1 reveals: "/tmp" and "a"
        // give "/tmp/a", "/" and "a" give "/a".
        path = std::string(folder) + (folder[1] == '\0' ? "" : "/") + path;
    }
    // A folder's URL ends in '/'; one already there is not doubled.
    if (isDirectory && path.back() != '/') {
        path += '/';
    }
    return makeURL("file://" + platform::cf::escapePathBytes(path, true));
}

// The path decoded to bytes, without a trailing '/' unless it is the root.
std::optional<std::string> fileSystemBytes(const URL &url) {
    if (!url.parts().decomposable) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = nameBytes(url.path());
    // The size test keeps the root "/" from becoming empty.
    if (bytes && bytes->size() > 1 && bytes->back() == '/') {
        bytes->pop_back();
    }
    return bytes;
}

// The path without one trailing '/' (the root excepted), and whether it had one.
std::string_view trimmedPath(std::string_view path, bool *hadSlash) {
    *hadSlash = path.size() > 1 && path.back() == '/';
    // The result is a view into the given path, so it must not outlive the URL.
    return *hadSlash ? path.substr(0, path.size() - 1) : path;
}

// Where the extension of the last component begins (after its '.'), or npos.
size_t extensionStart(std::string_view trimmed) {
    // In "/a/b.txt" the component starts at 3 and the dot is at 4, so the extension starts at 5.
    const size_t componentStart = trimmed.rfind('/') + 1; // npos + 1 is 0
    const size_t dot = trimmed.rfind('.');
    // Besides a missing dot this refuses one in an earlier folder ("/a.b/c"), one that opens the
    // name ("/.profile") and one that ends it ("/a.").
    if (dot == std::string_view::npos || dot <= componentStart || dot + 1 == trimmed.size()) {
        return std::string_view::npos;
    }
    return dot + 1;
}

bool isFileScheme(std::optional<std::string_view> scheme) {
    if (!scheme || scheme->size() != 4) {
        return false;
    }
    std::string lower(*scheme);
    // Lowered by hand for ASCII only, so the locale has no say.
    for (char &c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lower == "file";
}

// A new URL with the path replaced and every other part kept.
CFURLRef withPath(const URL &url, std::string_view path) {
    const TextRange range = url.parts().path;
    const std::string &text = url.text();
    return makeURL(text.substr(0, range.start) + std::string(path) + text.substr(range.start + range.length));
}

} // namespace

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
    if (URLString == nullptr) {
        platform::stopOnMisuse("CFURLCreateWithString", "called with NULL");
    }
    if (baseURL != nullptr) {
        platform::stopOnMisuse("CFURLCreateWithString", "given a base URL, which the stand-in does not resolve");
    }
    std::optional<std::string> text = utf8Of(URLString);
    // Text with an unpaired surrogate and empty text both give null.
    return text && !text->empty() ? makeURL(std::move(*text)) : nullptr;
}

CFURLRef CFURLCreateAbsoluteURLWithBytes(CFAllocatorRef, const UInt8 *relativeURLBytes, CFIndex length,
                                         CFStringEncoding encoding, CFURLRef baseURL, Boolean) {
    // Null bytes are allowed together with length 0.
    if (length < 0 || (relativeURLBytes == nullptr && length > 0)) {
        platform::stopOnMisuse("CFURLCreateAbsoluteURLWithBytes", "called with NULL or a negative length");
    }
    if (baseURL != nullptr) {
        platform::stopOnMisuse("CFURLCreateAbsoluteURLWithBytes",
                               "given a base URL, which the stand-in does not resolve");
    }
    // The bytes are read in the caller's encoding and written again as UTF-8, the form the object
    // keeps. A failure in either direction gives null.
    const std::optional<std::u16string> units = platform::decodeText(
        std::string_view(reinterpret_cast<const char *>(relativeURLBytes), size_t(length)), encoding, false);
    std::optional<std::string> text = units ? platform::encodeText(*units, kCFStringEncodingUTF8) : std::nullopt;
    return text ? makeURL(std::move(*text)) : nullptr;
}

// Other styles than POSIX and HFS give null, as does a path with no UTF-8 form or one that cannot
// be converted from HFS.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
    if (filePath == nullptr) {
        platform::stopOnMisuse("CFURLCreateWithFileSystemPath", "called with NULL");
    }
    std::optional<std::string> path = utf8Of(filePath);
    if (path && pathStyle == kCFURLHFSPathStyle) {
        path = platform::cf::posixPathFromHFS(*path);
    } else if (pathStyle != kCFURLPOSIXPathStyle) {
        return nullptr;
    }
    return path ? fileURL(std::move(*path), isDirectory != 0) : nullptr;
}

// Takes exactly bufLen bytes, so the buffer needs no terminating zero. The bytes do not have to be
// UTF-8 at this point, as no string is made of them before they are escaped.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8 *buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
    if (buffer == nullptr || bufLen <= 0) {
        return nullptr;
    }
    return fileURL(std::string(reinterpret_cast<const char *>(buffer), static_cast<size_t>(bufLen)), isDirectory != 0);
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef, const FSRef *fsRef) {
    UInt8 path[PATH_MAX];
    struct stat status {};
    // The file must exist: stat decides whether the URL gets the trailing '/' of a folder.
    if (FSRefMakePath(fsRef, path, sizeof path) != noErr || stat(reinterpret_cast<const char *>(path), &status) != 0) {
        return nullptr;
    }
    return fileURL(reinterpret_cast<const char *>(path), S_ISDIR(status.st_mode));
}

// Answers false for everything but a "file" URL whose host is absent, empty or "localhost". The
// host is compared as written, so case counts and escapes are not replaced.
Boolean CFURLGetFSRef(CFURLRef url, FSRef *fsRef) {
    const URL &self = urlOf(url, "CFURLGetFSRef");
    const auto host = self.part(self.parts().host);
    if (fsRef == nullptr || !isFileScheme(self.part(self.parts().scheme)) ||
        (host && !host->empty() && *host != "localhost")) {
        return false;
    }
    const std::optional<std::string> path = fileSystemBytes(self);
    if (!path || path->empty()) {
        return false;
    }
    // fileSystemBytes refuses a zero byte, so the C text handed on is the whole path.
    return FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->c_str()), fsRef, nullptr) == noErr;
}

// The string belongs to the URL and lives as long as it does: a caller must retain it to keep it
// longer.
CFStringRef CFURLGetString(CFURLRef url) { return urlOf(url, "CFURLGetString").string(); }

Boolean CFURLCanBeDecomposed(CFURLRef url) { return urlOf(url, "CFURLCanBeDecomposed").parts().decomposable; }

CFStringRef CFURLCopyScheme(CFURLRef url) {
    const URL &self = urlOf(url, "CFURLCopyScheme");
    // Read without part(), so a URL that cannot be decomposed still gives its scheme.
    const auto &scheme = self.parts().scheme;
    return scheme ? stringFromUTF8(scheme->of(self.text())) : nullptr;
}

CFStringRef CFURLCopyHostName(CFURLRef url) {
    const URL &self = urlOf(url, "CFURLCopyHostName");
    // An empty host counts as absent, which localPath in CFURLAccess.cpp relies on.
    return copyDecoded(self.part(self.parts().host), true);
}

CFStringRef CFURLCopyUserName(CFURLRef url) {
    const URL &self = urlOf(url, "CFURLCopyUserName");
    return copyDecoded(self.part(self.parts().user), true);
}

CFStringRef CFURLCopyPassword(CFURLRef url) {
    const URL &self = urlOf(url, "CFURLCopyPassword");
    // Unlike the user name, a password that is present but empty gives an empty string, not null.
    return copyDecoded(self.part(self.parts().password), false);
}

SInt32 CFURLGetPortNumber(CFURLRef url) {
    const URL &self = urlOf(url, "CFURLGetPortNumber");
    // -1 stands for no port whenever the URL cannot be decomposed; otherwise the parser's value is
    // passed on.
    return self.parts().decomposable ? self.parts().port : -1;
}

// Replaces the escapes and drops a trailing '/', so the result does not show whether the URL named
// a folder. The scheme is not looked at.
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle) {
    const std::optional<std::string> path = fileSystemBytes(urlOf(url, "CFURLCopyFileSystemPath"));
    if (!path || (pathStyle != kCFURLPOSIXPathStyle && pathStyle != kCFURLHFSPathStyle)) {
        return nullptr;
    }
    return stringFromUTF8(pathStyle == kCFURLHFSPathStyle ? platform::cf::hfsPathFromPOSIX(*path) : *path);
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
    const URL &self = urlOf(url, "CFURLCopyLastPathComponent");
    if (!self.parts().decomposable) {
        return nullptr;
    }
    bool hadSlash = false;
    const std::string_view trimmed = trimmedPath(self.path(), &hadSlash);
    // The root gives "/" and "/a/b/" gives "b". Without any '/' the sum of npos and 1 is 0, so the
    // whole path is taken.
    return copyDecoded(trimmed == "/" ? trimmed : trimmed.substr(trimmed.rfind('/') + 1), false);
}

CFStringRef CFURLCopyPathExtension(CFURLRef url) {
    const URL &self = urlOf(url, "CFURLCopyPathExtension");
    bool hadSlash = false;
    const std::string_view trimmed = trimmedPath(self.path(), &hadSlash);
    // Searched before escapes are replaced, so an escaped dot ("%2E") does not begin an extension.
    const size_t start = extensionStart(trimmed);
    if (!self.parts().decomposable || start == std::string_view::npos) {
        return nullptr;
    }
    return copyDecoded(trimmed.substr(start), false);
}

CFStringRef CFURLCopyParameterString(CFURLRef url, CFStringRef charactersToLeaveEscaped) {
    const URL &self = urlOf(url, "CFURLCopyParameterString");
    // As for the query and the fragment below, the delimiter in front of the part is left out by
    // the range the parser gave.
    return copyKeepingEscapes(self.part(self.parts().parameters), charactersToLeaveEscaped);
}

CFStringRef CFURLCopyQueryString(CFURLRef url, CFStringRef charactersToLeaveEscaped) {
    const URL &self = urlOf(url, "CFURLCopyQueryString");
    return copyKeepingEscapes(self.part(self.parts().query), charactersToLeaveEscaped);
}

CFStringRef CFURLCopyFragment(CFURLRef url, CFStringRef charactersToLeaveEscaped) {
    const URL &self = urlOf(url, "CFURLCopyFragment");
    return copyKeepingEscapes(self.part(self.parts().fragment), charactersToLeaveEscaped);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
    const URL &self = urlOf(url, "CFURLCreateCopyDeletingLastPathComponent");
    if (!self.parts().decomposable) {
        return nullptr;
    }
    bool hadSlash = false;
    const std::string_view trimmed = trimmedPath(self.path(), &hadSlash);
    // There is no component to delete, so the result has the same path.
    if (trimmed.empty() || trimmed == "/") {
        return withPath(self, trimmed);
    }
    const size_t slash = trimmed.rfind('/');
    // The '/' before the component stays: "/a/b/" becomes "/a/" and "/a" becomes "/". A lone
    // relative name leaves "./".
    return withPath(self, slash == std::string_view::npos ? "./" : trimmed.substr(0, slash + 1));
}

CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef, CFURLRef url) {
    const URL &self = urlOf(url, "CFURLCreateCopyDeletingPathExtension");
    if (!self.parts().decomposable) {
        return nullptr;
    }
    bool hadSlash = false;
    const std::string_view trimmed = trimmedPath(self.path(), &hadSlash);
    const size_t start = extensionStart(trimmed);
    if (start == std::string_view::npos) {
        // Without an extension the caller still gets a new URL with the same text, not null.
        return withPath(self, self.path());
    }
    // start lies after the dot, so one less cuts the dot too: "/a/b.txt/" has start 5, keeps
    // "/a/b" and gets its '/' back.
    return withPath(self, std::string(trimmed.substr(0, start - 1)) + (hadSlash ? "/" : ""));
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory) {
    const URL &self = urlOf(url, "CFURLCreateCopyAppendingPathComponent");
    if (pathComponent == nullptr) {
        platform::stopOnMisuse("CFURLCreateCopyAppendingPathComponent", "called with NULL");
    }
    const std::optional<std::string> component = utf8Of(pathComponent);
    if (!self.parts().decomposable || !component) {
        return nullptr;
    }
    std::string path(self.path());
    if (path.empty() ? self.parts().hasAuthority : path.back() != '/') {
        path += '/';
    }
    // The component is taken as a plain name, not as URL text, so it is escaped before it joins
    // the path.
    path += platform::cf::escapePathBytes(*component, true);
    if (isDirectory && path.back() != '/') {
        path += '/';
    }
    return withPath(self, path);
}

CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef, CFURLRef url, CFStringRef extension) {
    const URL &self = urlOf(url, "CFURLCreateCopyAppendingPathExtension");
    if (extension == nullptr) {
        platform::stopOnMisuse("CFURLCreateCopyAppendingPathExtension", "called with NULL");
    }
    const std::optional<std::string> text = utf8Of(extension);
    bool hadSlash = false;
    const std::string_view trimmed = trimmedPath(self.path(), &hadSlash);
    // Needs a name to attach to, so an empty path, the root, and a path that still ends in '/'
    // after trimming give null.
    if (!self.parts().decomposable || !text || trimmed.empty() || trimmed.back() == '/') {
        return nullptr;
    }
    // The extension goes before the trailing '/': "/a/b/" with "txt" becomes "/a/b.txt/".
    return withPath(self,
                    std::string(trimmed) + "." + platform::cf::escapePathBytes(*text, false) + (hadSlash ? "/" : ""));
}
