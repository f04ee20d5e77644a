// CURL: the framework's URL, a shared object around one platform URL
// (CFURLObject.h), held through CURLRef. Both live at global scope.
//
// A URL is made from URL text, from a file-system path in one of the two
// path styles (POSIX, or colon-separated with the volume first), from a
// path's bytes, from a file-system reference or from a platform URL; every
// constructor leaves a platform URL or throws CNullPointerException "Error:
// m_urlRef is null!" (for a null CFURLRef, "Error: urlRef is null!"). It
// answers its parts (a null reference for an absent one, -1 for no port), a
// masked text for display, a re-escaped text, and the parameters that follow
// the path after a ';': name=value pairs joined by "&", read with every
// percent escape replaced, so that an escaped "&" (%26) separates too.
//
// Masked text: scheme "://" user ":" six U+2022 BULLET characters "@" host
// and the POSIX path, for any URL with a password (an absent scheme, user or
// host is left empty); the port, parameters, query and fragment are left
// out. Every message and echo that shows a URL shows this form, so no
// password reaches an exception or a log.
//
// Re-escaping (getEscapedString, setParameterValue) unescapes and escapes
// anew, once: a literal '%' or '#' in the unescaped text is escaped, and an
// escaped '/', ':' or '@' and the brackets of an IPv6 host stay as they
// stand, so the URL's structure never changes. The query and fragment, which follow the
// parameters, are kept as they stand.
//
// Errors: CNullPointerException "Error: m_urlRef is null!" for a URL without
// platform URL, "Error: this is null!" for a null string argument whose text
// is needed, "Error: m_str is null!" for text that does not unescape as
// UTF-8; CParamException for a bad path style or parameter, and the two
// parameter messages of getParameterValue. A URL takes no lock: any number
// of threads may read one, but setParameterValue must not run while another
// thread uses the same object.
#pragma once

#include "platform/cf/CFURLObject.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"

struct FSRef;

class CURL : public tessik::CSharedObject {
  public:
    enum PathStyle : int {
        kPOSIXPathStyle = 0, // components separated by '/'
        kHFSPathStyle = 1,   // components separated by ':', the volume name first
    };

    // Shares other's platform URL.
    CURL(const CURL &other);
    explicit CURL(const tessik::CStringRef &urlText);
    // A file URL; the style is checked first (translatePathStyle).
    CURL(const tessik::CStringRef &path, PathStyle style, bool isDirectory);
    // A file URL of the path's bytes (its C string).
    CURL(const tessik::CStringRef &path, bool isDirectory);
    // Null ref: "Error: ref is null!".
    explicit CURL(const FSRef *ref);
    // Wraps and retains url.
    explicit CURL(CFURLRef url);
    CURL &operator=(const CURL &) = delete;
    ~CURL() override;

    // A URL of plain text: every character not legal in a URL, and '%', is
    // escaped in UTF-8 first. The caller takes the new URL (count 0).
    static CURL *urlWithUnescapedString(const tessik::CStringRef &text);

    // The platform's path-style number; "no such path style (%d). See
    // CURL's PathStyle enum for valid values" for any other value.
    CFURLPathStyle translatePathStyle(PathStyle style) const;
    bool validURL() const;

    // Each returns a new URL (count 0); "Error: url is null!" when the
    // platform makes none, "Error: stringToAppend is null!" for null text.
    CURL *copyWithoutLastPathComponent();
    CURL *copyWithoutPathExtension();
    CURL *copyAndAppendString(const tessik::CStringRef &stringToAppend, bool isDirectory);
    CURL *copyAndAppendExtension(const tessik::CStringRef &stringToAppend);

    tessik::CStringRef getScheme() const;
    tessik::CStringRef getHostName() const;
    tessik::CStringRef getUsername() const;
    tessik::CStringRef getPassword() const;
    int32_t getPortNumber() const;
    // The path with its escapes replaced; "Error: m_str is null!" when there
    // is none or it does not decode.
    tessik::CStringRef getFileSystemPath(PathStyle style) const;
    tessik::CStringRef getLastPathComponent() const;
    // The empty text when there is none.
    tessik::CStringRef getPathExtension() const;
    bool getFSRef(FSRef *ref) const;
    // The text as made, or with hidePassword the masked text.
    tessik::CStringRef getString(bool hidePassword) const;
    tessik::CStringRef getUnescapedString() const;
    // The text re-escaped in the encoding: before the parameters '?', ';' and
    // the characters of alsoEscape are escaped as well, in the parameters the
    // characters of alsoEscape. first is not used (every caller passes null).
    tessik::CStringRef getEscapedString(const tessik::CStringRef &first, const tessik::CStringRef &alsoEscape,
                                        unsigned long encoding) const;
    // A new platform string from the format and arguments (%@ takes platform
    // objects); the caller releases it.
    CFStringRef getStringWithArgs(CFStringRef format, ...);

    // The parameter string, unescaped; null when there is none or it is empty.
    tessik::CStringRef getParameterString() const;
    // The value of the first pair named name (case-sensitive); null when no
    // pair has that name. No parameters: CException 0x01000000 "Parameter %s
    // does not exist" "Throwing"; a pair without '=': "Paramter %s does not
    // exist in URL %s" "Throwing" with the masked text.
    tessik::CStringRef getParameterValue(const tessik::CStringRef &name);
    // Gives the named parameter the value, replacing the first pair of that
    // name or adding one at the end (before any query). The new text is
    // parsed first: when it does not parse, "Error: m_urlRef is null!" is
    // thrown and the URL is unchanged. A name holding '&' or '=', a value
    // holding '&', or a URL that cannot be decomposed throws CParamException
    // and changes nothing. Adding the first parameter writes the new masked
    // text and a line feed to the standard error stream.
    void setParameterValue(const tessik::CStringRef &name, const tessik::CStringRef &value);

    // Equal texts, compared exactly.
    bool operator==(const CURL &other) const;

    // The platform URL inside (not a new reference), for calls that take
    // one; "Error: m_urlRef is null!" when there is none.
    CFURLRef getURLRef() const { return checkedURL(); }

  private:
    CFURLRef checkedURL() const;
    static CURL *newURL(CFURLRef created);
    // The text before the parameter string, the raw parameter string (if any)
    // and what follows it (query and fragment, with their separators).
    struct Pieces;
    Pieces pieces() const;

    CFURLRef m_urlRef;
};

class CURLRef : public tessik::CSharedObjectRef<CURL> {
  public:
    using tessik::CSharedObjectRef<CURL>::CSharedObjectRef;
    CURLRef(const tessik::CSharedObjectRef<CURL> &other) : tessik::CSharedObjectRef<CURL>(other) {} // NOLINT
};
