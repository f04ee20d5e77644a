// The object framework's immutable string, which is also the base library's
// CFString: an NSString* may be passed wherever a CFStringRef is taken, and a
// CFStringRef is a `const NSString *`.
//
// The text is a sequence of UTF-16 units. Alongside it the string keeps its
// UTF-8 form, made once when the text is set, so reading it never converts
// and any number of threads may read one string at once. Indexes and ranges
// outside the text stop the process with a message, as the platform's range
// exception would.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/objc/NSObject.h"
#include "platform/objc/NSRange.h"

#include <string>
#include <string_view>

class NSCharacterSet;
class NSMutableString;

// Search option: compare units exactly (the only search the stand-in makes).
enum : NSUInteger { NSLiteralSearch = 2 };

class NSString : public NSObject {
  public:
    explicit NSString(std::u16string units);
    // With the UTF-8 form of the units already at hand.
    NSString(std::u16string units, std::string utf8);

    // A new string (one reference, the caller's) of the C text read as
    // UTF-8, or as Mac Roman when it is not UTF-8.
    static NSString *stringWithCString(const char *cString);

    NSUInteger length() const { return m_units.size(); }
    UniChar characterAtIndex(NSUInteger index) const;
    // A new mutable string with the same text (one reference, the caller's).
    NSMutableString *mutableCopy() const;
    // The first unit inside range that belongs to the set, as a range of
    // length 1; {NSNotFound, 0} when there is none.
    NSRange rangeOfCharacterFromSet(const NSCharacterSet *set, NSUInteger options, NSRange range) const;

    // The stand-in's own access, for the base library's string calls.
    const std::u16string &units() const { return m_units; }
    // The zero-terminated UTF-8 form; null when the text has none (it holds
    // an unpaired surrogate).
    const char *utf8() const { return m_hasUTF8 ? m_utf8.c_str() : nullptr; }
    bool isASCII() const { return m_isASCII; }

    CFTypeID typeID() const override;
    bool equals(const CFObject &other) const override;
    CFHashCode hash() const override;
    // The text as UTF-8, an unpaired surrogate as U+FFFD.
    std::string description() const override;

  protected:
    // Replaces the text and remakes its UTF-8 form.
    void setUnits(std::u16string units);
    void setUnits(std::u16string units, std::string utf8);
    void checkRange(NSUInteger location, NSUInteger length, const char *call) const;

  private:
    std::u16string m_units;
    std::string m_utf8;
    bool m_hasUTF8 = false;
    bool m_isASCII = false;
};
