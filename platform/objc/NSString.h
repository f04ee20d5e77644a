// The object framework's immutable string, which is also the base library's
// CFString: an NSString* may be passed wherever a CFStringRef is taken, and a
// CFStringRef is a `const NSString *`.
//
// The text is a sequence of UTF-16 units. The string keeps its UTF-8 form
// from the moment the text is set, so reading it never converts; a string
// made from UTF-8 (withUTF8) holds it in the same heap block as itself and
// makes its UTF-16 units only when a caller first asks for them (once, under
// a lock), keeping them after. Any number of threads may read one string at
// once. Indexes and ranges outside the text stop the process with a message,
// as the platform's range exception would.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/objc/NSObject.h"
#include "platform/objc/NSRange.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

class NSCharacterSet;
class NSMutableString;

// Search option: compare units exactly (the only search the stand-in makes).
enum : NSUInteger { NSLiteralSearch = 2 };

class NSString : public NSObject {
  public:
    explicit NSString(std::u16string units);
    ~NSString() override;

    // A new string (one reference, the caller's) of UTF-8 text that
    // platform::utf8UnitCount accepted, with its count of UTF-16 units.
    static NSString *withUTF8(std::string_view utf8, std::size_t unitCount);
    // A new string (one reference, the caller's) of Mac Roman text; null when
    // a byte has no character.
    static NSString *withMacRoman(std::string_view macRoman);

    // A new string (one reference, the caller's) of the C text read as
    // UTF-8, or as Mac Roman when it is not UTF-8.
    static NSString *stringWithCString(const char *cString);

    NSUInteger length() const { return m_length; }
    UniChar characterAtIndex(NSUInteger index) const;
    // A new mutable string with the same text (one reference, the caller's).
    NSMutableString *mutableCopy() const;
    // The first unit inside range that belongs to the set, as a range of
    // length 1; {NSNotFound, 0} when there is none.
    NSRange rangeOfCharacterFromSet(const NSCharacterSet *set, NSUInteger options, NSRange range) const;

    // The stand-in's own access, for the base library's string calls.
    const std::u16string &units() const {
        const std::u16string *units = m_units.load(std::memory_order_acquire);
        return units != nullptr ? *units : makeUnits();
    }
    // The zero-terminated UTF-8 form; null when the text has none (it holds
    // an unpaired surrogate).
    const char *utf8() const { return m_utf8; }
    // Its length in bytes; 0 when there is none.
    std::size_t utf8Length() const { return m_utf8Length; }
    bool isASCII() const { return m_isASCII; }

    CFTypeID typeID() const override;
    bool equals(const CFObject &other) const override;
    CFHashCode hash() const override;
    // The text as UTF-8, an unpaired surrogate as U+FFFD.
    std::string description() const override;

  protected:
    // Replaces the text and remakes its UTF-8 form.
    void setUnits(std::u16string units);
    void checkRange(NSUInteger location, NSUInteger length, const char *call) const;

  private:
    // For withUTF8: the text follows the object in its block.
    NSString(std::string_view utf8, std::size_t unitCount);
    const std::u16string &makeUnits() const;

    // The UTF-8 form: after the object in its block, or in m_ownUTF8.
    const char *m_utf8 = nullptr;
    std::size_t m_utf8Length = 0;
    std::unique_ptr<char[]> m_ownUTF8;
    std::size_t m_length = 0;
    bool m_isASCII = false;
    // Null until made, for a string made from UTF-8; then never changes but
    // through setUnits.
    mutable std::atomic<std::u16string *> m_units{nullptr};
};
