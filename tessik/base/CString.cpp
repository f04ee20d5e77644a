/*
 * Wraps one platform string, m_str, in a text object that owns one reference to it and drops it in
 * the destructor. Constructors and factories decode or copy their input into a new string, queries
 * check that m_str is present and then ask the platform, and append and assignment build a
 * replacement before releasing the old string. Pointers from getCharPtr and getUTF8Ptr and the
 * reference from getStringRef belong to m_str, so they must not be used after an append, an
 * assignment or the object's end. Bad arguments are raised as CParamException.
 */
#include "tessik/base/CString.h"

#include "platform/internal/ScopedRef.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"

#include <cstring>

namespace tessik {

using platform::ScopedRef;

namespace {

// Returns a reference the caller owns, or null when the bytes do not decode, which callers must
// check. byteCount may be anything from 0 to the buffer's capacity.
CFStringRef stringFromBuffer(const CBufferRef &buffer, int byteCount, CFStringEncoding encoding,
                             bool externalRepresentation) {
    const int capacity = buffer->getCapacity();
    if (byteCount < 0 || byteCount > capacity) {
        CParamException(CException::kParamError, "byteCount beyond buffer (byteCount = %d, m_capacity = %d)", byteCount,
                        capacity)
            .Throw();
    }
    // With externalRepresentation true, the platform may take a leading byte order mark as a mark
    // and not as text.
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(buffer->getBufferPtr()), byteCount,
                                   encoding, externalRepresentation);
}

CFStringCompareFlags compareFlags(bool ignoreCase) {
    return ignoreCase ? CFStringCompareFlags{kCFCompareCaseInsensitive} : CFStringCompareFlags{0};
}

} // namespace

CString::CString(CFStringEncoding encoding)
    : m_str(CFStringCreateWithCString(nullptr, "", encoding)), m_mutableFlag(false) {}

CString::CString(bool flag, int maxLength) : m_str(nullptr), m_mutableFlag(flag) {
    if (maxLength < 0) {
        CParamException(CException::kParamError, "maxLength is negative (%d)", maxLength).Throw();
    }
    // A maxLength of 0 means no limit to the platform, not an empty string.
    m_str = CFStringCreateMutable(nullptr, maxLength);
}

// The copy does not take over the other's mutable flag; it starts with false.
CString::CString(const CString &other) : CDataValue(other), m_str(nullptr), m_mutableFlag(false) {
    checkOther(other);
    m_str = CFStringCreateCopy(nullptr, other.m_str);
}

CString::CString(const char *str, CFStringEncoding encoding) : m_str(nullptr), m_mutableFlag(false) {
    throwIfNull(str, "str");
    // The platform string keeps every text as UTF-16 beside its UTF-8 form,
    // so decoding is the whole normalisation. UTF-8 is read directly; a
    // failure in another encoding names the decoding step.
    m_str = CFStringCreateWithCString(nullptr, str, encoding);
    throwIfNull(m_str, encoding == kCFStringEncodingUTF8 ? "m_str" : "temp");
}

CString::CString(const unsigned short *chars, int count) : m_str(nullptr), m_mutableFlag(false) {
    throwIfNull(chars, "str");
    if (count < 0) {
        CParamException(CException::kParamError, "count is negative (%d)", count).Throw();
    }
    m_str = CFStringCreateWithCharacters(nullptr, chars, count);
}

CString::CString(const CFStringRef &cfString)
    : m_str(cfString != nullptr ? CFStringCreateCopy(nullptr, cfString) : nullptr), m_mutableFlag(false) {
    throwIfNull(m_str, "m_str");
}

CString::CString(const CString &source, int start, int length) : m_str(nullptr), m_mutableFlag(false) {
    checkOther(source);
    const int sourceLength = source.getLength();
    // A length of 0 means up to the end: start 4 in a text of 10 gives 6. An empty substring
    // therefore comes only from start equal to the text length.
    const int64_t count = length == 0 ? int64_t{sourceLength} - start : length;
    // The sum is done in 64 bits, so start 5 with length 2147483647 is rejected and does not wrap
    // to a negative number.
    if (start < 0 || start > sourceLength || count < 0 || start + count > sourceLength) {
        CParamException(CException::kParamError,
                        "substring outside the text (start = %d, length = %d, text length = %d)", start, length,
                        sourceLength)
            .Throw();
    }
    m_str = CFStringCreateWithSubstring(nullptr, source.m_str, CFRangeMake(start, static_cast<CFIndex>(count)));
}

CString::CString(const CBufferRef &buffer, int byteCount, CFStringEncoding encoding)
    : m_str(stringFromBuffer(buffer, byteCount, encoding, false)), m_mutableFlag(false) {
    throwIfNull(m_str, "m_str");
}

// Takes over the caller's reference without retaining or copying, so the caller must not release
// it.
CString::CString(CFStringRef owned, Adopt) : m_str(owned), m_mutableFlag(false) { throwIfNull(m_str, "m_str"); }

CString *CString::adopt(CFStringRef owned) { return new CString(owned, Adopt{}); }

CString::~CString() {
    if (m_str != nullptr) {
        CFRelease(m_str);
    }
}

CString *CString::createFromStr255(const unsigned char *pascalString) {
    throwIfNull(pascalString, "pascalString");
    // The first byte is the length, 0 to 255, and the text follows without a terminator: the bytes
    // 3, 'a', 'b', 'c' give "abc".
    const int count = pascalString[0];
    CBufferRef bytes(new CBuffer(reinterpret_cast<const char *>(pascalString + 1), count, true));
    return new CString(bytes, count, CFStringGetSystemEncoding());
}

CString *CString::createFromExternalRepresentation(const CBufferRef &buffer, int byteCount, CFStringEncoding encoding) {
    ScopedRef<CFStringRef> cfstr(stringFromBuffer(buffer, byteCount, encoding, true));
    throwIfNull(cfstr.get(), "cfstr");
    // release gives up the scoped reference, leaving the new CString as the sole owner; otherwise
    // the string would be released twice.
    return adopt(cfstr.release());
}

CString *CString::createFrom4CharCode(uint32_t code) {
    // The top byte comes first: 0x54455854 gives "TEXT". A zero byte ends the text early, so
    // 0x41420000 gives "AB".
    const char text[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                          static_cast<char>(code), '\0'};
    return new CString(text, kCFStringEncodingMacRoman);
}

void CString::checkText() const {
    throwIfNull(this, "this");
    throwIfNull(m_str, "m_str");
}

void CString::checkOther(const CString &str) { throwIfNull(str.m_str, "str.m_str"); }

// Yields Mac Roman bytes when the platform has them at hand, UTF-8 otherwise. The two agree only
// for ASCII, so a caller cannot tell from the pointer how other characters are encoded.
const char *CString::getCharPtr() const {
    checkText();
    const char *macRoman = CFStringGetCStringPtr(m_str, kCFStringEncodingMacRoman);
    return macRoman != nullptr ? macRoman : getUTF8Ptr();
}

const char *CString::getUTF8Ptr() const {
    checkText();
    const char *utf8 = CFStringGetCStringPtr(m_str, kCFStringEncodingUTF8);
    if (utf8 == nullptr) {
        // Only a text with an unpaired surrogate has no UTF-8 form.
        CParamException(CException::kParamError, "failed to convert using CFStringGetCString for kCFStringEncodingUTF8")
            .Throw();
    }
    return utf8;
}

CFStringRef CString::getStringRef() const {
    checkText();
    return m_str;
}

int CString::getLength() const {
    checkText();
    return static_cast<int>(CFStringGetLength(m_str));
}

// The index counts UTF-16 units, so a character outside the basic plane takes two positions.
unsigned short CString::operator[](int index) const {
    const int length = getLength();
    if (index < 0 || index >= length) {
        CParamException(CException::kParamError, "index beyond text (index = %d, length = %d)", index, length).Throw();
    }
    return CFStringGetCharacterAtIndex(m_str, index);
}

uint32_t CString::toFourCharCode() const {
    if (getLength() != 4) {
        CParamException(CException::kParamError, "string not 4 bytes long").Throw();
    }
    // Unsigned bytes keep values from 0x80 up from being sign-extended into the higher bytes of
    // the code.
    const auto *bytes = reinterpret_cast<const unsigned char *>(getCharPtr());
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

int CString::compare(const CString &other, bool ignoreCase) const {
    checkText();
    checkOther(other);
    // The result is -1, 0 or 1 for before, equal and after.
    return static_cast<int>(CFStringCompare(m_str, other.m_str, compareFlags(ignoreCase)));
}

bool CString::equals(const char *str) const {
    checkText();
    // The temporary is never retained, so its count is 0 when it is destroyed. A null str throws
    // in its constructor.
    return compare(CString(str, kCFStringEncodingMacRoman), false) == 0;
}

// Writes position only on a match, as an index from the start of the whole text, not from start. A
// start equal to the length is allowed and searches an empty range.
bool CString::find(const CString &str, int start, int *position, bool ignoreCase) const {
    const int length = getLength();
    checkOther(str);
    throwIfNull(position, "position");
    if (start < 0 || start > length) {
        CParamException(CException::kParamError, "search start beyond text (start = %d, length = %d)", start, length)
            .Throw();
    }
    CFRange found;
    if (!CFStringFindWithOptions(m_str, str.m_str, CFRangeMake(start, length - start), compareFlags(ignoreCase),
                                 &found)) {
        return false;
    }
    *position = static_cast<int>(found.location);
    return true;
}

bool CString::beginsWith(const CString &str, bool ignoreCase) const {
    int position = 0;
    // Finds the first occurrence anywhere and then tests its place: "ab" in "cab" is found at 2,
    // so the answer is false.
    return find(str, 0, &position, ignoreCase) && position == 0;
}

bool CString::endsWith(const CString &str, bool ignoreCase) const {
    const int length = getLength();
    const int strLength = str.getLength();
    // Without this test the start passed to find would be negative, and find would throw where
    // false is wanted.
    if (strLength > length) {
        return false;
    }
    int position = 0;
    // Searches only the tail as long as str: for ".txt" in "report.txt" the search starts at 10 -
    // 4 = 6.
    return find(str, length - strLength, &position, ignoreCase);
}

bool CString::contains(const CString &str, bool ignoreCase) const {
    int position = 0;
    return find(str, 0, &position, ignoreCase);
}

void CString::appendText(CFStringRef addition, CFIndex addedLength) {
    // A mutable copy limited to the new length; it replaces the old text.
    CFMutableStringRef grown = CFStringCreateMutableCopy(nullptr, CFStringGetLength(m_str) + addedLength, m_str);
    // The addition may be m_str itself, when a text is appended to itself, so it must be read
    // before the release below.
    CFStringAppend(grown, addition);
    CFRelease(m_str);
    m_str = grown;
}

void CString::append(const CString &other) {
    checkText();
    checkOther(other);
    appendText(other.m_str, CFStringGetLength(other.m_str));
}

void CString::append(const char *str, CFStringEncoding encoding) {
    checkText();
    throwIfNull(str, "str");
    ScopedRef<CFStringRef> addition(CFStringCreateWithCString(nullptr, str, encoding));
    if (addition.get() == nullptr) {
        CParamException(CException::kParamError, "str does not decode in encoding 0x%08x", encoding).Throw();
    }
    // The byte count serves as an upper limit for the added units: in UTF-8 an accented letter may
    // take two bytes but only one unit.
    appendText(addition.get(), static_cast<CFIndex>(std::strlen(str)));
}

void CString::append(const unsigned short *chars, int count) {
    checkText();
    throwIfNull(chars, "c");
    if (count < 0) {
        CParamException(CException::kParamError, "count is negative (%d)", count).Throw();
    }
    ScopedRef<CFStringRef> addition(CFStringCreateWithCharacters(nullptr, chars, count));
    appendText(addition.get(), count);
}

void CString::append(unsigned short c) { append(&c, 1); }

CString &CString::operator=(const CString &other) {
    throwIfNull(this, "this");
    checkOther(other);
    // Copying before the release keeps self-assignment working, since other.m_str may be the
    // string about to be released. The mutable flag stays as it was.
    CFStringRef copy = CFStringCreateCopy(nullptr, other.m_str);
    if (m_str != nullptr) {
        CFRelease(m_str);
    }
    m_str = copy;
    return *this;
}

CString &CString::operator=(const char *) {
    CParamException(CException::kParamError, "disallowed, because encoding not specified. Use a constructor instead")
        .Throw();
}

} // namespace tessik
