// The object framework's mutable string, which is also the base library's
// CFMutableString (a CFMutableStringRef is an `NSMutableString *`).
//
// A mutable string may carry a maximum length in UTF-16 units (0: none);
// growing past it stops the process, as the platform does. Every change
// remakes the UTF-8 form, so pointers to it last until the next change.
// A string that one thread changes must not be used by another meanwhile.
#pragma once

#include "platform/objc/NSString.h"

class NSMutableString : public NSString {
  public:
    explicit NSMutableString(std::u16string units, CFIndex maxLength = 0);

    // Inserts the text of string before the unit at index (index may be the
    // length: the text is then appended).
    void insertString(const NSString *string, NSUInteger index);

    // The stand-in's own access, for the base library's string calls.
    void appendUnits(std::u16string_view units);
    CFIndex maxLength() const { return m_maxLength; }

  private:
    void checkGrowth(size_t newLength, const char *call) const;

    CFIndex m_maxLength;
};
