/*
 * Renders each number type as text and as an NSNumber. Every toNSNumber takes one path: the
 * NSNumber factory for its C type makes the object, and autoreleased passes it to the pool and
 * returns it. The toString methods vary more: most integers go through sprintf with a format
 * matched to their width and sign, CChar is written as a character, and the two floating types
 * share one conversion.
 */
#include "tessik/base/CNumberClasses.h"

#include "platform/objc/NSNumber.h"

namespace tessik {

namespace {
// Hands the new number to the calling thread's autorelease pool.
NSNumber *autoreleased(NSNumber *number) {
    number->autorelease();
    return number;
}
} // namespace

CInt::~CInt() = default;
CString *CInt::toString() const { return CString::fromInt(m_value); }
NSNumber *CInt::toNSNumber() const { return autoreleased(NSNumber::numberWithInt(m_value)); }

CUInt::~CUInt() = default;
// Unsigned format: the largest 32-bit value prints as 4294967295, where %d would show -1.
CString *CUInt::toString() const { return CString::sprintf("%u", m_value); }
NSNumber *CUInt::toNSNumber() const { return autoreleased(NSNumber::numberWithUnsignedInt(m_value)); }

CLong::~CLong() = default;
// The cast makes the argument agree with %ld whatever integer type the value is stored in; a
// variadic call does no such conversion itself. CULong does the same for %lu.
CString *CLong::toString() const { return CString::sprintf("%ld", static_cast<long>(m_value)); }
NSNumber *CLong::toNSNumber() const { return autoreleased(NSNumber::numberWithLong(m_value)); }

CULong::~CULong() = default;
CString *CULong::toString() const { return CString::sprintf("%lu", static_cast<unsigned long>(m_value)); }
NSNumber *CULong::toNSNumber() const { return autoreleased(NSNumber::numberWithUnsignedLong(m_value)); }

CLongLong::~CLongLong() = default;
// %qd is the BSD spelling of %lld, and %qu below that of %llu.
CString *CLongLong::toString() const { return CString::sprintf("%qd", m_value); }
NSNumber *CLongLong::toNSNumber() const { return autoreleased(NSNumber::numberWithLongLong(m_value)); }

CULongLong::~CULongLong() = default;
CString *CULongLong::toString() const { return CString::sprintf("%qu", m_value); }
NSNumber *CULongLong::toNSNumber() const { return autoreleased(NSNumber::numberWithUnsignedLongLong(m_value)); }

CShort::~CShort() = default;
CString *CShort::toString() const { return CString::sprintf("%d", int(m_value)); }
NSNumber *CShort::toNSNumber() const { return autoreleased(NSNumber::numberWithShort(m_value)); }

CUShort::~CUShort() = default;
CString *CUShort::toString() const { return CString::sprintf("%u", unsigned(m_value)); }
NSNumber *CUShort::toNSNumber() const { return autoreleased(NSNumber::numberWithUnsignedShort(m_value)); }

CChar::~CChar() = default;
// Gives the character, not its digits: 65 becomes "A", where CUChar below gives "65". Mac Roman
// maps each single byte to a character, so values above 127 convert too; 0 leaves the text empty.
CString *CChar::toString() const {
    const char text[2] = {static_cast<char>(m_value), '\0'};
    return new CString(text, kCFStringEncodingMacRoman);
}
NSNumber *CChar::toNSNumber() const { return autoreleased(NSNumber::numberWithChar(static_cast<char>(m_value))); }

CUChar::~CUChar() = default;
CString *CUChar::toString() const { return CString::sprintf("%u", unsigned(m_value)); }
NSNumber *CUChar::toNSNumber() const { return autoreleased(NSNumber::numberWithUnsignedChar(m_value)); }

CBool::~CBool() = default;
CString *CBool::toString() const { return CString::fromBool(m_value, false); }
NSNumber *CBool::toNSNumber() const { return autoreleased(NSNumber::numberWithBool(m_value)); }

CFloat::~CFloat() = default;
// A float widens to double exactly, so this can share CDouble's conversion and its arguments.
CString *CFloat::toString() const { return CString::fromDouble(m_value, true, -1); }
NSNumber *CFloat::toNSNumber() const { return autoreleased(NSNumber::numberWithFloat(m_value)); }

CDouble::~CDouble() = default;
CString *CDouble::toString() const { return CString::fromDouble(m_value, true, -1); }
NSNumber *CDouble::toNSNumber() const { return autoreleased(NSNumber::numberWithDouble(m_value)); }

} // namespace tessik
