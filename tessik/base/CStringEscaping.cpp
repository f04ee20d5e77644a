// CString's escaping members: percent escapes (also as the copy option) and
// shell escapes.
#include "tessik/base/CString.h"

#include "platform/cf/CFURL.h"
#include "platform/internal/ScopedRef.h"
#include "platform/objc/NSCharacterSet.h"
#include "tessik/base/CNSAutoReleasePool.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"

namespace tessik {

using platform::ScopedRef;

namespace {

// The caller owns the returned reference, which is null when the unescaped bytes are not UTF-8.
// The empty string of characters to keep makes the platform replace every escape; a null argument
// there would make it replace none.
CFStringRef withAllEscapesReplaced(CFStringRef text) {
    const ScopedRef<CFStringRef> keepNone(CFStringCreateWithCharacters(nullptr, nullptr, 0));
    return CFURLCreateStringByReplacingPercentEscapes(nullptr, text, keepNone.get());
}

// Each branch returns a new reference for the caller to own, or null on failure, so the copy
// constructor can treat all options alike.
CFStringRef withOption(CFStringRef text, CString::eStringOptions option) {
    switch (option) {
    case CString::kCopy:
        return CFStringCreateCopy(nullptr, text);
    case CString::kRemovePercentEscapes:
        return withAllEscapesReplaced(text);
    case CString::kAddPercentEscapesForXML: {
        // An ampersand is legal in a URL and would otherwise stay as it is; listed here, it turns
        // "a&b" into "a%26b".
        const ScopedRef<CFStringRef> xml(CFStringCreateWithCString(nullptr, "<>\"&", kCFStringEncodingUTF8));
        return CFURLCreateStringByAddingPercentEscapes(nullptr, text, nullptr, xml.get(), kCFStringEncodingUTF8);
    }
    default:
        return CFURLCreateStringByAddingPercentEscapes(nullptr, text, nullptr, nullptr, kCFStringEncodingUTF8);
    }
}

// A set made once for the process and never released.
const NSCharacterSet *characterSet(const char *members) {
    const ScopedRef<CFStringRef> text(CFStringCreateWithCString(nullptr, members, kCFStringEncodingUTF8));
    return NSCharacterSet::characterSetWithCharactersInString(text.get());
}

} // namespace

CString::CString(const CString &other, eStringOptions option) : m_str(nullptr), m_mutableFlag(false) {
    checkOther(other);
    m_str = withOption(other.m_str, option);
    // When this throws, the destructor does not run, but m_str is null then, so there is no
    // reference to leak.
    throwIfNull(m_str, "m_str");
}

CString *CString::escapeString(const CString &str, const CFStringRef &leaveUnescaped, const CFStringRef &alsoEscape,
                               CFStringEncoding encoding) {
    checkOther(str);
    // adopt takes over the new reference and turns a null result into the exception.
    return adopt(CFURLCreateStringByAddingPercentEscapes(nullptr, str.m_str, leaveUnescaped, alsoEscape, encoding));
}

CString *CString::unescapeString(const CString &str) {
    checkOther(str);
    return adopt(withAllEscapesReplaced(str.m_str));
}

CStringRef CString::shellEscapedFilename() const {
    static const NSCharacterSet *const fileNameCharacters = characterSet("\\!|&;<>()$'` \t\n*?[]#~=%\"");
    return shellEscaped(fileNameCharacters, false);
}

CStringRef CString::shellEscapedCommand() const {
    static const NSCharacterSet *const dollar = characterSet("$");
    return shellEscaped(dollar, true);
}

// Edits a mutable copy from left to right, so this string keeps its text. The result is
// constructed before the scoped copy and the pool are destroyed.
CStringRef CString::shellEscaped(const NSCharacterSet *set, bool skipEscaped) const {
    checkText();
    const CNSAutoReleasePool pool;
    const ScopedRef<CFMutableStringRef> copy(m_str->mutableCopy());
    const ScopedRef<CFStringRef> backslash(CFStringCreateWithCString(nullptr, "\\", kCFStringEncodingUTF8));
    NSMutableString *text = copy.get();
    NSUInteger position = 0;
    NSUInteger remaining = text->length();
    // Position plus remaining equals the current text length at the top of each pass, which keeps
    // the search range inside the text as insertions make it longer.
    while (remaining != 0 && position < text->length()) {
        const NSRange found = text->rangeOfCharacterFromSet(set, NSLiteralSearch, NSMakeRange(position, remaining));
        if (found.location == NSNotFound) {
            break;
        }
        const NSUInteger index = found.location;
        // The index test comes first because index - 1 would wrap around at the start of the text.
        // With "$a\$b" the first dollar gains a backslash and the second is passed over, giving
        // "\$a\$b".
        if (skipEscaped && index > 0 && text->characterAtIndex(index - 1) == u'\\') {
            position = index + 1;
        } else {
            // The insertion moves the found character one place on. In "a b" the space at 1 moves
            // to 2 and the search resumes at 3; resuming any earlier could find the same space
            // again and never finish.
            text->insertString(backslash.get(), index);
            // Past the backslash and the character it escapes.
            position = index + 2;
        }
        remaining = text->length() - position;
    }
    return CSTR(static_cast<NSString *>(text));
}

} // namespace tessik
