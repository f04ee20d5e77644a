/*
 * Changes a string by editing a copy of its units and handing that to setUnits, which remakes the
 * UTF-8 form. Range and growth checks run before the copy.
 */
#include "platform/objc/NSMutableString.h"

#include "platform/internal/Misuse.h"

NSMutableString::NSMutableString(std::u16string units, CFIndex maxLength)
    : NSString(std::move(units)), m_maxLength(maxLength) {
    checkGrowth(length(), "CFStringCreateMutableCopy");
}

void NSMutableString::insertString(const NSString *string, NSUInteger index) {
    if (string == nullptr) {
        platform::stopOnMisuse("insertString:atIndex:", "called with nil");
    }
    // A length of 0 lets index equal the string's length.
    checkRange(index, 0, "insertString:atIndex:");
    checkGrowth(length() + string->length(), "insertString:atIndex:");
    // Working on a copy also allows a string to be inserted into itself.
    std::u16string text = units();
    text.insert(index, string->units());
    setUnits(std::move(text));
}

void NSMutableString::appendUnits(std::u16string_view added) {
    checkGrowth(length() + added.size(), "CFStringAppend");
    std::u16string text = units();
    text.append(added);
    setUnits(std::move(text));
}

void NSMutableString::checkGrowth(size_t newLength, const char *call) const {
    // With a maximum of 5, a new length of 5 passes and 6 stops the process.
    if (m_maxLength > 0 && newLength > static_cast<size_t>(m_maxLength)) {
        platform::stopOnMisuse(call, "would grow the string past its maximum length");
    }
}
