// The object framework's boxed numbers: a signed or unsigned 64-bit integer,
// a double or a Boolean, read back as any of them (integers truncate toward
// zero from doubles; doubles outside an integer's range saturate, NaN reads 0).
// A number is the base library's CFNumber, a Boolean its CFBoolean
// (platform/cf/CFNumber.h).
#pragma once

#include "platform/objc/NSObject.h"

#include <cstdint>

class NSNumber : public NSObject {
  public:
    // Each returns a new number (one reference, the caller's).
    static NSNumber *numberWithLongLong(long long value);
    static NSNumber *numberWithUnsignedLongLong(unsigned long long value);
    static NSNumber *numberWithInt(int value) { return numberWithLongLong(value); }
    static NSNumber *numberWithDouble(double value);
    static NSNumber *numberWithBool(bool value);
    static NSNumber *numberWithUnsignedInt(unsigned int value) { return numberWithUnsignedLongLong(value); }
    static NSNumber *numberWithLong(long value) { return numberWithLongLong(value); }
    static NSNumber *numberWithUnsignedLong(unsigned long value) { return numberWithUnsignedLongLong(value); }
    static NSNumber *numberWithShort(short value) { return numberWithLongLong(value); }
    static NSNumber *numberWithUnsignedShort(unsigned short value) { return numberWithUnsignedLongLong(value); }
    static NSNumber *numberWithChar(char value) { return numberWithLongLong(value); }
    static NSNumber *numberWithUnsignedChar(unsigned char value) { return numberWithUnsignedLongLong(value); }
    static NSNumber *numberWithFloat(float value) { return numberWithDouble(value); }

    long long longLongValue() const;
    unsigned long long unsignedLongLongValue() const;
    int intValue() const { return static_cast<int>(longLongValue()); }
    double doubleValue() const;
    bool boolValue() const;
    // Whether the number holds a double rather than an integer or Boolean.
    bool isDouble() const { return m_kind == Kind::kDouble; }

    CFTypeID typeID() const override { return platform::kNumberTypeID; }

    std::string description() const override;
    bool equals(const CFObject &other) const override;

  private:
    enum class Kind { kSigned, kUnsigned, kDouble, kBool };
    NSNumber(Kind kind, int64_t integer, uint64_t unsignedInteger, double real)
        : m_kind(kind), m_signed(integer), m_unsigned(unsignedInteger), m_double(real) {}

    Kind m_kind;
    int64_t m_signed;
    uint64_t m_unsigned;
    double m_double;
};
