#include "tessik/url/CURL.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"
#include "tessik/base/StringHelpers.h"
#include "tessik/base/internal/ScopedCFRef.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using tessik::CException;
using tessik::CString;
using tessik::CStringRef;
using tessik::throwIfNull;
using tessik::internal::ScopedCFRef;

namespace {

// The characters setParameterValue escapes besides those not legal in a URL.
constexpr const char *kParameterSpecials = "&?;<>\"'";
// Characters that stand for themselves once text is unescaped, and would
// change the URL's structure if they stayed bare when it is escaped again.
constexpr const char *kUnescapedSpecials = "%#";

// The string a reference holds; a null reference fails as a call on a null
// string does.
const CString &textOf(const CStringRef &ref) {
    throwIfNull(ref.get(), "this");
    return *ref.get();
}

// A new string holding a copy of a platform string the caller owns; a null
// one fails with "Error: m_str is null!".
CStringRef adoptString(CFStringRef owned) {
    const ScopedCFRef<CFStringRef> held(owned);
    return CStringRef(new CString(held.get()));
}

CStringRef adoptOptionalString(CFStringRef owned) { return owned == nullptr ? CStringRef() : adoptString(owned); }

std::optional<std::string> adoptText(CFStringRef owned) {
    if (owned == nullptr) {
        return std::nullopt;
    }
    return std::string(adoptString(owned)->getUTF8Ptr());
}

CStringRef stringFromUTF8(const std::string &text) {
    return CStringRef(new CString(text.c_str(), kCFStringEncodingUTF8));
}

ScopedCFRef<CFStringRef> platformString(const std::string &text) {
    return ScopedCFRef<CFStringRef>(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

// text escaped in the encoding: what is not legal in a URL, and extra.
std::string escaped(const std::string &text, const std::string &extra, CFStringEncoding encoding) {
    const ScopedCFRef<CFStringRef> extraSet = platformString(extra);
    const CStringRef result(CString::escapeString(*stringFromUTF8(text), nullptr, extraSet.get(), encoding));
    return result->getUTF8Ptr();
}

std::string unescaped(std::string_view urlText) {
    const CStringRef result(CString::unescapeString(*stringFromUTF8(std::string(urlText))));
    return result->getUTF8Ptr();
}

// An escape of '/', ':' or '@': the hexadecimal digits after the '%'.
bool isStructuralEscape(std::string_view digits) {
    std::string upper(digits);
    for (char &c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    return upper == "2F" || upper == "3A" || upper == "40";
}

// URL text unescaped and escaped anew, extra and the unescaped specials
// escaped as well; escapes of '/', ':' and '@' are kept as they stand.
std::string reescaped(std::string_view urlText, const std::string &extra, CFStringEncoding encoding) {
    const std::string escapeAlso = extra + kUnescapedSpecials;
    std::string result;
    size_t segmentStart = 0;
    const auto addSegment = [&](size_t end) {
        if (end > segmentStart) {
            result += escaped(unescaped(urlText.substr(segmentStart, end - segmentStart)), escapeAlso, encoding);
        }
    };
    for (size_t i = 0; i + 2 < urlText.size(); ++i) {
        if (urlText[i] == '%' && isStructuralEscape(urlText.substr(i + 1, 2))) {
            addSegment(i);
            result += urlText.substr(i, 3);
            segmentStart = i + 3;
            i += 2;
        }
    }
    addSegment(urlText.size());
    return result;
}

std::vector<std::string> splitPairs(const std::string &parameters) {
    std::vector<std::string> pairs;
    size_t start = 0;
    for (;;) {
        const size_t end = parameters.find('&', start);
        pairs.push_back(parameters.substr(start, end - start));
        if (end == std::string::npos) {
            return pairs;
        }
        start = end + 1;
    }
}

std::string nameOf(const std::string &pair) { return pair.substr(0, pair.find('=')); }

// The pairs joined by "&" and escaped as setParameterValue writes them.
std::string escapedPairs(const std::vector<std::string> &pairs) {
    std::string joined;
    for (size_t i = 0; i < pairs.size(); ++i) {
        joined += (i == 0 ? "" : "&") + pairs[i];
    }
    return escaped(joined, std::string(kParameterSpecials) + kUnescapedSpecials, kCFStringEncodingUTF8);
}

[[noreturn]] void throwParameterError(CException exception) {
    exception.concatMessage("Throwing");
    exception.Throw();
}

} // namespace

struct CURL::Pieces {
    std::string before;                    // up to the ';' of the parameters
    std::optional<std::string> parameters; // escaped, as in the text
    std::string after;                     // "?query" and "#fragment"
};

CURL::CURL(const CURL &other) : CSharedObject(other), m_urlRef(other.m_urlRef) {
    if (m_urlRef != nullptr) {
        CFRetain(m_urlRef);
    }
}

CURL::CURL(const CStringRef &urlText)
    : m_urlRef(CFURLCreateWithString(nullptr, textOf(urlText).getStringRef(), nullptr)) {
    throwIfNull(m_urlRef, "m_urlRef");
}

CURL::CURL(const CStringRef &path, PathStyle style, bool isDirectory) : m_urlRef(nullptr) {
    const CFURLPathStyle platformStyle = translatePathStyle(style);
    m_urlRef = CFURLCreateWithFileSystemPath(nullptr, textOf(path).getStringRef(), platformStyle, isDirectory);
    throwIfNull(m_urlRef, "m_urlRef");
}

CURL::CURL(const CStringRef &path, bool isDirectory) : m_urlRef(nullptr) {
    const char *bytes = textOf(path).getCharPtr();
    m_urlRef = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(bytes),
                                                       static_cast<CFIndex>(std::strlen(bytes)), isDirectory);
    throwIfNull(m_urlRef, "m_urlRef");
}

CURL::CURL(const FSRef *ref) : m_urlRef(nullptr) {
    throwIfNull(ref, "ref");
    m_urlRef = CFURLCreateFromFSRef(nullptr, ref);
    throwIfNull(m_urlRef, "m_urlRef");
}

CURL::CURL(CFURLRef url) : m_urlRef(nullptr) {
    throwIfNull(url, "urlRef");
    m_urlRef = static_cast<CFURLRef>(CFRetain(url));
}

CURL::~CURL() {
    if (m_urlRef != nullptr) {
        CFRelease(m_urlRef);
    }
}

CFURLRef CURL::checkedURL() const {
    throwIfNull(m_urlRef, "m_urlRef");
    return m_urlRef;
}

CURL *CURL::newURL(CFURLRef created) {
    throwIfNull(created, "url");
    const ScopedCFRef<CFURLRef> held(created);
    return new CURL(held.get());
}

CURL *CURL::urlWithUnescapedString(const CStringRef &text) {
    return new CURL(stringFromUTF8(escaped(textOf(text).getUTF8Ptr(), "%", kCFStringEncodingUTF8)));
}

CFURLPathStyle CURL::translatePathStyle(PathStyle style) const {
    switch (style) {
    case kPOSIXPathStyle:
        return kCFURLPOSIXPathStyle;
    case kHFSPathStyle:
        return kCFURLHFSPathStyle;
    }
    tessik::CParamException(CException::kParamError,
                            "no such path style (%d). See CURL's PathStyle enum for valid values", int(style))
        .Throw();
}

bool CURL::validURL() const { return CFURLCanBeDecomposed(checkedURL()); }

CURL *CURL::copyWithoutLastPathComponent() {
    return newURL(CFURLCreateCopyDeletingLastPathComponent(nullptr, checkedURL()));
}

CURL *CURL::copyWithoutPathExtension() { return newURL(CFURLCreateCopyDeletingPathExtension(nullptr, checkedURL())); }

CURL *CURL::copyAndAppendString(const CStringRef &stringToAppend, bool isDirectory) {
    CFURLRef url = checkedURL();
    throwIfNull(stringToAppend.get(), "stringToAppend");
    return newURL(CFURLCreateCopyAppendingPathComponent(nullptr, url, stringToAppend->getStringRef(), isDirectory));
}

CURL *CURL::copyAndAppendExtension(const CStringRef &stringToAppend) {
    CFURLRef url = checkedURL();
    throwIfNull(stringToAppend.get(), "stringToAppend");
    return newURL(CFURLCreateCopyAppendingPathExtension(nullptr, url, stringToAppend->getStringRef()));
}

CStringRef CURL::getScheme() const { return adoptOptionalString(CFURLCopyScheme(checkedURL())); }

CStringRef CURL::getHostName() const { return adoptOptionalString(CFURLCopyHostName(checkedURL())); }

CStringRef CURL::getUsername() const { return adoptOptionalString(CFURLCopyUserName(checkedURL())); }

CStringRef CURL::getPassword() const { return adoptOptionalString(CFURLCopyPassword(checkedURL())); }

int32_t CURL::getPortNumber() const { return CFURLGetPortNumber(checkedURL()); }

CStringRef CURL::getFileSystemPath(PathStyle style) const {
    CFURLRef url = checkedURL();
    return adoptString(CFURLCopyFileSystemPath(url, translatePathStyle(style)));
}

CStringRef CURL::getLastPathComponent() const { return adoptString(CFURLCopyLastPathComponent(checkedURL())); }

CStringRef CURL::getPathExtension() const {
    CFStringRef extension = CFURLCopyPathExtension(checkedURL());
    return extension == nullptr ? stringFromUTF8("") : adoptString(extension);
}

bool CURL::getFSRef(FSRef *ref) const {
    CFURLRef url = checkedURL();
    throwIfNull(ref, "ref");
    return CFURLGetFSRef(url, ref);
}

CStringRef CURL::getString(bool hidePassword) const {
    const CStringRef text = tessik::CSTR(CFURLGetString(checkedURL()));
    if (!hidePassword || getPassword().isNull()) {
        return text;
    }
    // 0xA5 is the bullet in the Mac Roman reading of the format.
    return CStringRef(CString::sprintf(
        "%@://%@:\xA5\xA5\xA5\xA5\xA5\xA5@%@%@", tessik::nullToEmptyString(getScheme())->getStringRef(),
        tessik::nullToEmptyString(getUsername())->getStringRef(),
        tessik::nullToEmptyString(getHostName())->getStringRef(), getFileSystemPath(kPOSIXPathStyle)->getStringRef()));
}

CStringRef CURL::getUnescapedString() const {
    return CStringRef(new CString(*getString(false), CString::kRemovePercentEscapes));
}

CURL::Pieces CURL::pieces() const {
    CFURLRef url = checkedURL();
    Pieces pieces;
    pieces.parameters = adoptText(CFURLCopyParameterString(url, nullptr));
    if (const auto query = adoptText(CFURLCopyQueryString(url, nullptr))) {
        pieces.after = "?" + *query;
    }
    if (const auto fragment = adoptText(CFURLCopyFragment(url, nullptr))) {
        pieces.after += "#" + *fragment;
    }
    const std::string text = getString(false)->getUTF8Ptr();
    const size_t parametersLength = pieces.parameters ? pieces.parameters->size() + 1 : 0;
    pieces.before = text.substr(0, text.size() - pieces.after.size() - parametersLength);
    return pieces;
}

CStringRef CURL::getEscapedString(const CStringRef &, const CStringRef &alsoEscape, unsigned long encoding) const {
    const Pieces pieces = this->pieces();
    const std::string also = alsoEscape.isNull() ? "" : textOf(alsoEscape).getUTF8Ptr();
    const auto platformEncoding = static_cast<CFStringEncoding>(encoding);
    std::string text = reescaped(pieces.before, "?;" + also, platformEncoding);
    if (pieces.parameters) {
        text += ";" + reescaped(*pieces.parameters, also + "?", platformEncoding);
    }
    return stringFromUTF8(text + pieces.after);
}

CFStringRef CURL::getStringWithArgs(CFStringRef format, ...) {
    va_list arguments;
    va_start(arguments, format);
    CFStringRef text = CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, arguments);
    va_end(arguments);
    return text;
}

CStringRef CURL::getParameterString() const {
    const std::optional<std::string> parameters = adoptText(CFURLCopyParameterString(checkedURL(), nullptr));
    if (!parameters || parameters->empty()) {
        return CStringRef();
    }
    return CStringRef(new CString(*stringFromUTF8(*parameters), CString::kRemovePercentEscapes));
}

CStringRef CURL::getParameterValue(const CStringRef &name) {
    const std::string wanted = textOf(name).getUTF8Ptr();
    const CStringRef parameters = getParameterString();
    if (parameters.isNull()) {
        throwParameterError(CException(CException::kParamError, "Parameter %s does not exist", wanted.c_str()));
    }
    for (const std::string &pair : splitPairs(parameters->getUTF8Ptr())) {
        if (nameOf(pair) != wanted) {
            continue;
        }
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            throwParameterError(CException(CException::kParamError, "Paramter %s does not exist in URL %s",
                                           wanted.c_str(), getString(true)->getUTF8Ptr()));
        }
        return stringFromUTF8(pair.substr(equals + 1));
    }
    return CStringRef();
}

void CURL::setParameterValue(const CStringRef &name, const CStringRef &value) {
    const std::string nameText = textOf(name).getUTF8Ptr();
    const std::string valueText = textOf(value).getUTF8Ptr();
    if (!CFURLCanBeDecomposed(checkedURL())) {
        tessik::CParamException(CException::kParamError, "parameter %s cannot be set in a URL without path",
                                nameText.c_str())
            .Throw();
    }
    // A parameter string carries no '&' inside a pair, nor '=' inside a name.
    if (nameText.find_first_of("&=") != std::string::npos || valueText.find('&') != std::string::npos) {
        tessik::CParamException(CException::kParamError, "parameter %s or its value holds a separator ('&' or '=')",
                                nameText.c_str())
            .Throw();
    }
    const Pieces pieces = this->pieces();
    const CStringRef parameters = getParameterString();
    const std::string pair = nameText + "=" + valueText;
    std::string text;
    if (parameters.isNull()) {
        text = pieces.before + ";" + escapedPairs({pair});
    } else {
        std::vector<std::string> pairs = splitPairs(parameters->getUTF8Ptr());
        const auto named = std::find_if(pairs.begin(), pairs.end(),
                                        [&](const std::string &existing) { return nameOf(existing) == nameText; });
        if (named != pairs.end()) {
            *named = pair;
        } else {
            pairs.push_back(pair);
        }
        text = reescaped(pieces.before, kParameterSpecials, kCFStringEncodingUTF8) + ";" + escapedPairs(pairs);
    }
    text += pieces.after;
    // The new URL is made first, so a text that does not parse leaves this one as it was.
    const ScopedCFRef<CFStringRef> platformText = platformString(text);
    CFURLRef rebuilt = CFURLCreateWithString(nullptr, platformText.get(), nullptr);
    throwIfNull(rebuilt, "m_urlRef");
    CFRelease(m_urlRef);
    m_urlRef = rebuilt;
    if (parameters.isNull()) {
        std::fprintf(stderr, "%s\n", getString(true)->getUTF8Ptr());
    }
}

bool CURL::operator==(const CURL &other) const { return *getString(false) == *other.getString(false); }
