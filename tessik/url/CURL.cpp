/*
 * Wraps one retained CFURLRef, m_urlRef, and reads or derives URL parts through Core Foundation,
 * passing results on as CStringRef or as new CURL objects. Strings from Copy and Create calls go
 * through adoptString or adoptText, which take over the caller's reference. Work on the ';'
 * parameters is done on UTF-16 text: pieces() cuts the URL text apart, the escaping helpers
 * rewrite the parts, and the result is joined again. Parameters are unescaped as a whole before
 * they are split at '&', so reading and writing them depend on each other. setParameterValue
 * parses a complete new URL and then swaps it in, while the copy... methods leave this object
 * alone.
 */
#include "tessik/url/CURL.h"

#include "platform/internal/ScopedRef.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"
#include "tessik/base/StringHelpers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using platform::ScopedRef;
using tessik::CException;
using tessik::CString;
using tessik::CStringRef;
using tessik::throwIfNull;

namespace {

// Text is worked on as UTF-16 units, so that no character (not even U+0000,
// which an escape may stand for) is lost on the way.
using Text = std::u16string;

// The characters setParameterValue escapes besides those not legal in a URL.
const Text kParameterSpecials = u"&?;<>\"'";
// Characters that stand for themselves once text is unescaped, and would
// change the URL's structure if they stayed bare when it is escaped again.
const Text kUnescapedSpecials = u"%#";

// The string a reference holds; a null reference fails as a call on a null
// string does.
const CString &textOf(const CStringRef &ref) {
    throwIfNull(ref.get(), "this");
    return *ref.get();
}

// A new string holding a copy of a platform string the caller owns; a null
// one fails with "Error: m_str is null!".
CStringRef adoptString(CFStringRef owned) {
    // held takes over the caller's reference, so owned must come from a Copy or Create call. A
    // string from a Get call does not belong here; getString wraps that one with CSTR instead.
    const ScopedRef<CFStringRef> held(owned);
    return CStringRef(new CString(held.get()));
}

CStringRef adoptOptionalString(CFStringRef owned) { return owned == nullptr ? CStringRef() : adoptString(owned); }

Text unitsOf(const CString &string) {
    std::vector<unsigned short> buffer(static_cast<size_t>(string.getLength()));
    // An empty vector may have a null data(), so an empty string skips the copy and gives an empty
    // Text.
    if (!buffer.empty()) {
        string.toUnicode(buffer.data(), string.getLength());
    }
    return Text(buffer.begin(), buffer.end());
}

CStringRef stringOf(const Text &text) {
    // char16_t and UniChar are distinct types, so the units are copied over instead of casting the
    // pointer.
    const std::vector<UniChar> units(text.begin(), text.end());
    return adoptString(CFStringCreateWithCharacters(nullptr, units.data(), static_cast<CFIndex>(units.size())));
}

// nullopt means the part is absent, which pieces() must tell from a part that is present but
// empty.
std::optional<Text> adoptText(CFStringRef owned) {
    if (owned == nullptr) {
        return std::nullopt;
    }
    return unitsOf(*adoptString(owned));
}

// text escaped in the encoding: what is not legal in a URL, and extra.
Text escaped(const Text &text, const Text &extra, CFStringEncoding encoding) {
    // The temporary from stringOf(extra) lives until the end of this full expression, which keeps
    // the pointer from getStringRef() valid during the call. Moving that pointer into a variable
    // of its own would leave it dangling.
    const CStringRef result(CString::escapeString(*stringOf(text), nullptr, stringOf(extra)->getStringRef(), encoding));
    return unitsOf(*result);
}

Text unescaped(const Text &urlText) { return unitsOf(*CStringRef(CString::unescapeString(*stringOf(urlText)))); }

bool isHexDigit(char16_t unit) {
    return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F');
}

// The length of what keeps the structure of URL text at position: an escape
// of '/', ':' or '@', or a bracket of an IPv6 host; 0 for anything else.
size_t structuralLength(const Text &urlText, size_t position) {
    if (urlText[position] == u'[' || urlText[position] == u']') {
        return 1;
    }
    // An escape needs two units after the '%', so a cut-off "%2" at the end of the text counts as
    // ordinary text.
    if (urlText[position] != u'%' || position + 2 >= urlText.size() || !isHexDigit(urlText[position + 1]) ||
        !isHexDigit(urlText[position + 2])) {
        return 0;
    }
    Text digits = urlText.substr(position + 1, 2);
    for (char16_t &unit : digits) {
        // Digits and upper-case letters lie below 'a' and pass unchanged; "2f" becomes "2F", so
        // both spellings of an escape are recognised.
        unit = unit >= u'a' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
    }
    return digits == u"2F" || digits == u"3A" || digits == u"40" ? 3 : 0;
}

// URL text unescaped and escaped anew, extra and the unescaped specials
// escaped as well; what keeps its structure stays as it stands.
Text reescaped(const Text &urlText, const Text &extra, CFStringEncoding encoding) {
    // Without '%' among the extras, "%252F" would be unescaped to "%2F" and stay so, turning
    // literal text into an escaped slash. With it the result is "%252F" again.
    const Text escapeAlso = extra + kUnescapedSpecials;
    Text result;
    size_t segmentStart = 0;
    // Rewrites the ordinary text between segmentStart and end. In "a%20b%2Fc" the segments are
    // "a%20b" and "c", and "%2F" between them is copied untouched; were it unescaped, the '/' is
    // legal in a URL and would stay bare, splitting the path component in two.
    const auto addSegment = [&](size_t end) {
        if (end > segmentStart) {
            result += escaped(unescaped(urlText.substr(segmentStart, end - segmentStart)), escapeAlso, encoding);
        }
    };
    for (size_t i = 0; i < urlText.size();) {
        const size_t kept = structuralLength(urlText, i);
        if (kept == 0) {
            ++i;
            continue;
        }
        addSegment(i);
        result += urlText.substr(i, kept);
        i += kept;
        segmentStart = i;
    }
    addSegment(urlText.size());
    return result;
}

// The text before the parameters of a URL without scheme, with each ':' of
// its first segment escaped: once unescaped, what stands before it could
// otherwise read as a scheme.
Text withoutSchemeColon(Text before) {
    // The limit is looked up on each pass because a replacement lengthens the text by two units.
    // "a:b/c:d" becomes "a%3Ab/c:d", while "//host:80/p" starts with '/' and keeps its port colon.
    // Without a '/' the limit is npos and each colon is replaced. The "%3A" later survives
    // reescaped, since structuralLength keeps it.
    for (size_t colon = before.find(u':'); colon < before.find(u'/'); colon = before.find(u':', colon)) {
        before.replace(colon, 1, u"%3A");
    }
    return before;
}

// Always gives at least one pair: empty text yields one empty pair, and "a=1&&b" yields "a=1", ""
// and "b".
std::vector<Text> splitPairs(const Text &parameters) {
    std::vector<Text> pairs;
    size_t start = 0;
    for (;;) {
        const size_t end = parameters.find(u'&', start);
        // In the last pass end is npos, and substr clamps the oversized count to the rest of the
        // text.
        pairs.push_back(parameters.substr(start, end - start));
        if (end == Text::npos) {
            return pairs;
        }
        start = end + 1;
    }
}

// A pair without '=' is all name, since find then gives npos; "a=b=c" has the name "a".
Text nameOf(const Text &pair) { return pair.substr(0, pair.find(u'=')); }

// The pairs joined by "&" and escaped as setParameterValue writes them.
Text escapedPairs(const std::vector<Text> &pairs) {
    Text joined;
    for (size_t i = 0; i < pairs.size(); ++i) {
        joined += (i == 0 ? u"" : u"&") + pairs[i];
    }
    // The joining '&' is itself among the escaped characters: "a=1" and "b=2" become "a=1%26b=2".
    // That reads back correctly because getParameterString removes the escapes before splitPairs
    // looks for '&'. It also means that a '&' inside a value could not be told from a separator.
    return escaped(joined, kParameterSpecials + kUnescapedSpecials, kCFStringEncodingUTF8);
}

// What a lookup in parameters without escapes, which are their own
// unescaped form, finds for an ASCII name (without U+0000) where it stands;
// kCannot for other parameters or names.
struct PlainLookup {
    enum { kCannot, kAbsent, kWithoutValue, kFound } found = kCannot;
    // A view into the buffer of the searched CFString, valid no longer than that string.
    std::string_view value;
};

PlainLookup findPlainParameter(CFStringRef parameters, const CString &name) {
    const char *wanted = CFStringGetCStringPtr(name.getStringRef(), kCFStringEncodingMacRoman);
    const char *text = parameters == nullptr ? nullptr : CFStringGetCStringPtr(parameters, kCFStringEncodingUTF8);
    // The strlen comparison turns away a name holding U+0000, which would be cut short here. Empty
    // parameters also give kCannot and not kAbsent, because getParameterValue must throw for them
    // instead of returning a null reference.
    if (wanted == nullptr || std::strlen(wanted) != size_t(name.getLength()) || text == nullptr || *text == '\0' ||
        std::strchr(text, '%') != nullptr) {
        return {};
    }
    for (std::string_view rest(text);;) {
        const std::string_view pair = rest.substr(0, rest.find('&'));
        const size_t equals = pair.find('=');
        // The first pair with the name decides. For "b" in "a=1&b", the pair "a=1" is passed over,
        // four characters are removed, and "b" without '=' gives kWithoutValue.
        if (pair.substr(0, equals) == wanted) {
            return equals == std::string_view::npos ? PlainLookup{PlainLookup::kWithoutValue, {}}
                                                    : PlainLookup{PlainLookup::kFound, pair.substr(equals + 1)};
        }
        // Equal sizes mean that no '&' is left. After a trailing '&' the rest is empty and is
        // examined once more as an empty pair, just as splitPairs does it.
        if (pair.size() == rest.size()) {
            return {PlainLookup::kAbsent, {}};
        }
        rest.remove_prefix(pair.size() + 1);
    }
}

[[noreturn]] void throwParameterError(CException exception) {
    exception.concatMessage("Throwing");
    exception.Throw();
}

} // namespace

// The URL text is before, then ";" and parameters if there are any, then after. The ';' is stored
// in none of them and must be added when joining, while after carries its own '?' and '#'.
struct CURL::Pieces {
    Text before;                    // up to the ';' of the parameters
    std::optional<Text> parameters; // escaped, as in the text
    Text after;                     // "?query" and "#fragment"
};

// Both objects share one CFURL, each with its own reference. A CFURL is immutable and
// setParameterValue replaces the pointer, so a change to one object does not show in the other.
CURL::CURL(const CURL &other) : CSharedObject(other), m_urlRef(other.m_urlRef) {
    if (m_urlRef != nullptr) {
        CFRetain(m_urlRef);
    }
}

CURL::CURL(const CStringRef &urlText)
    : m_urlRef(CFURLCreateWithString(nullptr, textOf(urlText).getStringRef(), nullptr)) {
    // Core Foundation returns null for text it cannot parse as a URL. The destructor does not run
    // when a constructor throws, but with a null m_urlRef there is nothing to release.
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
    // Takes a reference of its own; the caller keeps its one and still has to release it.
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
    // The CURL constructor retains the URL again, so the reference that came with created is left
    // to held. Passing a URL that the caller does not own would release it once too often.
    const ScopedRef<CFURLRef> held(created);
    return new CURL(held.get());
}

CURL *CURL::urlWithUnescapedString(const CStringRef &text) {
    // The text counts as wholly unescaped, so its '%' is escaped too: "50%" becomes "50%25" and
    // "%20" becomes "%2520".
    return new CURL(stringOf(escaped(unitsOf(textOf(text)), u"%", kCFStringEncodingUTF8)));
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

// False for URLs such as "mailto:x", where no '/' follows the scheme and there is thus no path to
// take apart.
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

// A part that the URL lacks comes back as a null reference, here and in the host, user and
// password getters.
CStringRef CURL::getScheme() const { return adoptOptionalString(CFURLCopyScheme(checkedURL())); }

CStringRef CURL::getHostName() const { return adoptOptionalString(CFURLCopyHostName(checkedURL())); }

CStringRef CURL::getUsername() const { return adoptOptionalString(CFURLCopyUserName(checkedURL())); }

CStringRef CURL::getPassword() const { return adoptOptionalString(CFURLCopyPassword(checkedURL())); }

// Core Foundation answers -1 when the URL names no port.
int32_t CURL::getPortNumber() const { return CFURLGetPortNumber(checkedURL()); }

CStringRef CURL::getFileSystemPath(PathStyle style) const {
    CFURLRef url = checkedURL();
    // adoptString throws on a null copy, so a URL without a path raises an error here instead of
    // giving a null reference.
    return adoptString(CFURLCopyFileSystemPath(url, translatePathStyle(style)));
}

CStringRef CURL::getLastPathComponent() const { return adoptString(CFURLCopyLastPathComponent(checkedURL())); }

CStringRef CURL::getPathExtension() const {
    CFStringRef extension = CFURLCopyPathExtension(checkedURL());
    // A missing extension gives an empty string, unlike a missing scheme or host, so callers can
    // use the result without a null check.
    return extension == nullptr ? stringOf(Text()) : adoptString(extension);
}

bool CURL::getFSRef(FSRef *ref) const {
    CFURLRef url = checkedURL();
    throwIfNull(ref, "ref");
    return CFURLGetFSRef(url, ref);
}

// With hidePassword and a password present, the result is composed anew from scheme, user, host
// and POSIX path, with six bullets whatever the password's length. Code that measures or parses
// the URL's text, such as pieces(), must therefore ask for getString(false).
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
    // A null second argument leaves all percent escapes in place, here and for query and fragment.
    // The sizes then match the URL's own text, which the subtraction for before relies on.
    pieces.parameters = adoptText(CFURLCopyParameterString(url, nullptr));
    if (const auto query = adoptText(CFURLCopyQueryString(url, nullptr))) {
        pieces.after = u"?" + *query;
    }
    if (const auto fragment = adoptText(CFURLCopyFragment(url, nullptr))) {
        pieces.after += u"#" + *fragment;
    }
    const Text text = unitsOf(*getString(false));
    const size_t parametersLength = pieces.parameters ? pieces.parameters->size() + 1 : 0;
    pieces.before = text.substr(0, text.size() - pieces.after.size() - parametersLength);
    if (getScheme().isNull()) {
        pieces.before = withoutSchemeColon(pieces.before);
    }
    return pieces;
}

CStringRef CURL::getEscapedString(const CStringRef &, const CStringRef &alsoEscape, unsigned long encoding) const {
    const Pieces pieces = this->pieces();
    const Text also = alsoEscape.isNull() ? Text() : unitsOf(textOf(alsoEscape));
    const auto platformEncoding = static_cast<CFStringEncoding>(encoding);
    // An escaped '?' or ';' becomes bare when unescaped, so both are escaped again: "/a%3Fb" stays
    // "/a%3Fb", where a bare '?' would begin a query.
    Text text = reescaped(pieces.before, u"?;" + also, platformEncoding);
    if (pieces.parameters) {
        // A ';' needs no escape here, as the first ';' has already begun the parameters; a bare
        // '?' would still end them.
        text += u";" + reescaped(*pieces.parameters, also + u"?", platformEncoding);
    }
    return stringOf(text + pieces.after);
}

// The caller owns the returned string and must release it. The arguments have to match the format,
// with Core Foundation objects for "%@".
CFStringRef CURL::getStringWithArgs(CFStringRef format, ...) {
    va_list arguments;
    va_start(arguments, format);
    CFStringRef text = CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, arguments);
    va_end(arguments);
    return text;
}

CStringRef CURL::getParameterString() const {
    const CStringRef parameters = adoptOptionalString(CFURLCopyParameterString(checkedURL(), nullptr));
    // Empty parameters count as none, so setParameterValue starts a fresh list for them.
    if (parameters.isNull() || parameters->getLength() == 0) {
        return CStringRef();
    }
    return CStringRef(new CString(*parameters, CString::kRemovePercentEscapes));
}

// Gives the value of the first pair with this name, an empty string for "name=", and a null
// reference when other parameters exist but not this one. It throws when the URL has no parameters
// or the name stands without '='. The plain lookup and the search below it must agree on these
// outcomes.
CStringRef CURL::getParameterValue(const CStringRef &name) {
    const CString &nameText = textOf(name);
    // raw has to outlive plain, whose value points into this string's buffer.
    const ScopedRef<CFStringRef> raw(CFURLCopyParameterString(checkedURL(), nullptr));
    const PlainLookup plain = findPlainParameter(raw.get(), nameText);
    if (plain.found == PlainLookup::kWithoutValue) {
        throwParameterError(CException(CException::kParamError, "Paramter %s does not exist in URL %s",
                                       nameText.getCharPtr(), getString(true)->getCharPtr()));
    }
    if (plain.found == PlainLookup::kAbsent) {
        return CStringRef();
    }
    if (plain.found == PlainLookup::kFound) {
        return CStringRef(new CString(std::string(plain.value).c_str(), kCFStringEncodingUTF8));
    }
    // Reached when the plain lookup answered kCannot, for instance because the parameters contain
    // escapes, as those written by setParameterValue for several pairs do.
    const CStringRef parameters = getParameterString();
    if (parameters.isNull()) {
        throwParameterError(CException(CException::kParamError, "Parameter %s does not exist", nameText.getCharPtr()));
    }
    const Text wanted = unitsOf(nameText);
    for (const Text &pair : splitPairs(unitsOf(*parameters))) {
        if (nameOf(pair) != wanted) {
            continue;
        }
        const size_t equals = pair.find(u'=');
        if (equals == Text::npos) {
            throwParameterError(CException(CException::kParamError, "Paramter %s does not exist in URL %s",
                                           nameText.getCharPtr(), getString(true)->getCharPtr()));
        }
        // Splits at the first '=', so a value may hold further ones: "a=b=c" gives "b=c".
        return stringOf(pair.substr(equals + 1));
    }
    return CStringRef();
}

void CURL::setParameterValue(const CStringRef &name, const CStringRef &value) {
    const CString &nameText = textOf(name);
    const Text nameUnits = unitsOf(nameText);
    const Text valueUnits = unitsOf(textOf(value));
    // checkedURL() also makes sure that m_urlRef is not null before it is released further down.
    if (!CFURLCanBeDecomposed(checkedURL())) {
        tessik::CParamException(CException::kParamError, "parameter %s cannot be set in a URL without path",
                                nameText.getCharPtr())
            .Throw();
    }
    // A parameter string carries no '&' inside a pair, nor '=' inside a name.
    if (nameUnits.find_first_of(u"&=") != Text::npos || valueUnits.find(u'&') != Text::npos) {
        tessik::CParamException(CException::kParamError, "parameter %s or its value holds a separator ('&' or '=')",
                                nameText.getCharPtr())
            .Throw();
    }
    const Pieces pieces = this->pieces();
    const CStringRef parameters = getParameterString();
    const Text pair = nameUnits + u"=" + valueUnits;
    Text text;
    if (parameters.isNull()) {
        // The part before the parameters goes in as pieces() gave it; here just the new pair is
        // escaped.
        text = pieces.before + u";" + escapedPairs({pair});
    } else {
        std::vector<Text> pairs = splitPairs(unitsOf(*parameters));
        // Replaces the first pair of that name, the one getParameterValue reads; later duplicates
        // stay as they are.
        const auto named = std::find_if(pairs.begin(), pairs.end(),
                                        [&](const Text &existing) { return nameOf(existing) == nameUnits; });
        if (named != pairs.end()) {
            *named = pair;
        } else {
            pairs.push_back(pair);
        }
        text = reescaped(pieces.before, kParameterSpecials, kCFStringEncodingUTF8) + u";" + escapedPairs(pairs);
    }
    text += pieces.after;
    // The new URL is made first, so a text that does not parse leaves this one as it was.
    CFURLRef rebuilt = CFURLCreateWithString(nullptr, stringOf(text)->getStringRef(), nullptr);
    throwIfNull(rebuilt, "m_urlRef");
    // Drops this object's reference alone; copies made earlier hold their own and keep the former
    // URL.
    CFRelease(m_urlRef);
    m_urlRef = rebuilt;
    if (parameters.isNull()) {
        std::fprintf(stderr, "%s\n", getString(true)->getUTF8Ptr());
    }
}

bool CURL::operator==(const CURL &other) const { return *getString(false) == *other.getString(false); }
