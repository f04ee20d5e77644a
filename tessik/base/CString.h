// tessik::CString: the framework's Unicode string, held through
// tessik::CStringRef (a reference to a CDataValue whose get() yields the
// string, or null for a value that is no string).
//
// The text is a platform string (CFStringRef) of UTF-16 units, owned by the
// CString and replaced, never edited, by every change. Text built from C
// strings is decoded in the named encoding; 7-bit text reads the same in
// every encoding. getCharPtr and getUTF8Ptr hand out the text's UTF-8 form,
// which the platform string keeps from its creation: asking for it never
// converts, and any number of threads may ask one unchanging string at once.
// The pointer lasts while the string lives and its text is unchanged.
//
// Errors: a null object throws CNullPointerException "Error: this is null!",
// a string without text "Error: m_str is null!", another string without text
// "Error: str.m_str is null!"; null arguments throw CNullPointerException
// naming them; ranges, indexes and counts outside the text or buffer, and
// text that does not decode, throw CParamException. A failed operation leaves
// the string as it was. A string that one thread changes must not be read by
// another meanwhile.
//
// The members grouped last (formatting, value conversions and copying out,
// escaping) live in CStringFormatting.cpp, CStringConversion.cpp and
// CStringEscaping.cpp; the CSTR factories are in CSTR.h, the free helpers in
// StringHelpers.h.
#pragma once

#include "platform/cf/CFString.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CDataValue.h"
#include "tessik/base/CSharedObjectRef.h"

#include <cstdint>

class NSCharacterSet;

namespace tessik {

class CStringRef;

class CString : public CDataValue {
  public:
    // What the copy-with-option constructor does to the text.
    enum eStringOptions : int {
        kCopy = 0,
        kAddPercentEscapes = 1,       // escapes, in UTF-8, what is not legal in a URL
        kRemovePercentEscapes = 2,    // replaces every escape, read as UTF-8
        kAddPercentEscapesForXML = 3, // as kAddPercentEscapes, and < > " & too
    };

    // The empty text (read as the empty C string in the encoding; an
    // encoding the platform lacks leaves the string without text).
    explicit CString(CFStringEncoding encoding);
    // An empty mutable text of at most maxLength UTF-16 units (0: no limit);
    // flag is kept and not consulted.
    CString(bool flag, int maxLength);
    CString(const CString &other);
    // str decoded in the encoding. Bytes given as UTF-8 that are not UTF-8:
    // "Error: m_str is null!"; text another encoding cannot decode (or an
    // encoding the platform lacks): "Error: temp is null!".
    CString(const char *str, CFStringEncoding encoding);
    CString(const unsigned short *chars, int count);
    explicit CString(const CFStringRef &cfString);
    // The length units of source from start; length 0 means to the end.
    CString(const CString &source, int start, int length);
    // The first byteCount bytes of the buffer decoded in the encoding, as
    // they stand (no byte-order-mark processing).
    CString(const CBufferRef &buffer, int byteCount, CFStringEncoding encoding);
    // A copy of other with percent escapes added or removed (any option
    // other than 0, 2 and 3 acts as 1); no text results in "Error: m_str is
    // null!".
    CString(const CString &other, eStringOptions option);
    ~CString() override;

    // Each factory returns a new string (count 0) for a CStringRef to take.
    // A count byte, then that many bytes in the system encoding.
    static CString *createFromStr255(const unsigned char *pascalString);
    // byteCount bytes as an external representation: a leading byte-order
    // mark is honoured and dropped. No text: "Error: cfstr is null!".
    static CString *createFromExternalRepresentation(const CBufferRef &buffer, int byteCount,
                                                     CFStringEncoding encoding);
    // The code's four bytes, most significant first, as Mac Roman text that
    // a zero byte ends.
    static CString *createFrom4CharCode(uint32_t code);

    const char *getCharPtr() const;
    operator const char *() const { return getCharPtr(); } // NOLINT: the text converts as C text
    const char *getUTF8Ptr() const;
    // The platform string itself; the CString keeps owning it.
    CFStringRef getStringRef() const;
    // The number of UTF-16 units.
    int getLength() const;
    unsigned short operator[](int index) const;
    // The first four bytes of the C string, the first most significant;
    // "string not 4 bytes long" unless the length is 4.
    virtual uint32_t toFourCharCode() const;

    // -1, 0 or 1: UTF-16 units compared exactly, or their simple case
    // foldings when ignoreCase is true.
    int compare(const CString &other, bool ignoreCase = false) const;
    bool equals(const CString &other) const { return compare(other, false) == 0; }
    // str read as Mac Roman.
    bool equals(const char *str) const;
    bool operator==(const CString &other) const { return compare(other, false) == 0; }
    bool operator!=(const CString &other) const { return compare(other, false) != 0; }
    bool operator<(const CString &other) const { return compare(other, false) == -1; }
    bool operator>(const CString &other) const { return compare(other, false) == 1; }
    bool operator<=(const CString &other) const { return compare(other, false) != 1; }
    bool operator>=(const CString &other) const { return compare(other, false) != -1; }
    // Searches the text from start to its end; when found, writes the index
    // of the first occurrence (from the start of the text) to *position.
    // The empty text is never found.
    bool find(const CString &str, int start, int *position, bool ignoreCase = false) const;
    bool beginsWith(const CString &str, bool ignoreCase = false) const;
    bool endsWith(const CString &str, bool ignoreCase = false) const;
    bool contains(const CString &str, bool ignoreCase = false) const;

    void append(const CString &other);
    void append(const char *str, CFStringEncoding encoding);
    void append(const unsigned short *chars, int count);
    void append(unsigned short c);
    CString &operator=(const CString &other);
    // Always throws CParamException: a C string needs an encoding.
    CString &operator=(const char *str);

    // Formatting (CStringFormatting.cpp); each returns a new string (count 0).
    // The platform's formatter: printf conversions, always in the C locale,
    // %@ for a platform or object-framework object ("(null)" for null), %s
    // for UTF-8 C text, "%qd" and "%qu" for 64-bit integers. The C-string
    // format is read as Mac Roman. Null format: "Error: format is null!"; a
    // format the formatter cannot follow (an unknown conversion, %n) or
    // arguments that are not UTF-8 text: "Error: m_str is null!".
    static CString *sprintf(const char *format, ...);
    static CString *sprintf(CFStringRef format, ...);
    // The decimal text of value.
    static CString *fromInt(int value);
    // Six decimals when precision is below 0, else precision decimals; with
    // stripZeros, trailing '0's and then a trailing '.' are cut (2.50 gives
    // 2.5, 3.000000 gives 3).
    static CString *fromDouble(double value, bool stripZeros, int precision);
    // "true"/"false", or "yes"/"no" when yesNo is true.
    static CString *fromBool(bool value, bool yesNo);

    // Value conversions and copying out (CStringConversion.cpp).
    // A new string (count 0) holding a copy of the text.
    CString *toString() const override;
    // The decimal number at the start of the text (after white space), read
    // in the C locale; 0 when there is none. toInt saturates at 32 bits.
    int32_t toInt() const override;
    double toDouble() const override;
    // Writes the text as a zero-terminated C string in the encoding, at most
    // bufferSize bytes with the zero; null when it does not fit or the
    // encoding cannot hold it. Null buffer: "Error: buffer is null!".
    char *toAnsi(char *buffer, int bufferSize, CFStringEncoding encoding) const;
    // Copies the first count UTF-16 units, without terminator; count must
    // lie within the text.
    unsigned short *toUnicode(unsigned short *buffer, int count) const;

    // Escaping (CStringEscaping.cpp).
    // Percent escapes, in the encoding, for what is not legal in a URL;
    // characters of leaveUnescaped stay, legal ones of alsoEscape are escaped
    // too (either may be null). A character the encoding lacks: "Error: m_str
    // is null!".
    static CString *escapeString(const CString &str, const CFStringRef &leaveUnescaped, const CFStringRef &alsoEscape,
                                 CFStringEncoding encoding);
    // Every percent escape replaced, the bytes read as UTF-8; escapes that
    // are not UTF-8: "Error: m_str is null!".
    static CString *unescapeString(const CString &str);
    // A new string with a backslash before each of \ ! | & ; < > ( ) $ ' `
    // space, tab, line feed, * ? [ ] # ~ = % and ". Not a defence for
    // untrusted text: the framework never hands outside input to a shell, it
    // runs commands through argument vectors.
    CStringRef shellEscapedFilename() const;
    // A new string with a backslash before each '$' that has none before it.
    // Not a defence for untrusted text either: it leaves every other
    // character the shell interprets as it is.
    CStringRef shellEscapedCommand() const;

  private:
    struct Adopt {};
    // Takes over a platform string reference; null: "Error: m_str is null!".
    CString(CFStringRef owned, Adopt);
    static CString *adopt(CFStringRef owned);

    void checkText() const;
    static void checkOther(const CString &str);
    void appendText(CFStringRef addition, CFIndex addedLength);
    // The text with a backslash before each character of the set; with
    // skipEscaped, not before one that already follows a backslash.
    CStringRef shellEscaped(const NSCharacterSet *set, bool skipEscaped) const;

    CFStringRef m_str;
    bool m_mutableFlag;
};

class CStringRef : public CDowncastRef<CString, CDataValue> {
  public:
    using CDowncastRef<CString, CDataValue>::CDowncastRef;
    CStringRef(const CSharedObjectRef<CDataValue> &other) : CDowncastRef<CString, CDataValue>(other) {} // NOLINT
};

} // namespace tessik
