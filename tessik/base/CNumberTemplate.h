// tessik::CNumberTemplate<T>: a number that holds one value of type T and
// converts it to every scalar type by the rules of
// tessik/base/internal/NumberConversion.h: low-order bits between integers,
// truncation and saturation from floating point, NaN as 0 for integers,
// "not zero" for bool. Its text and its object-framework number are left to
// the number classes (CNumberClasses.h).
#pragma once

#include "tessik/base/CNumber.h"
#include "tessik/base/internal/NumberConversion.h"

#include <cstdint>

namespace tessik {

template <class T> class CNumberTemplate : public CNumber {
  public:
    explicit CNumberTemplate(T value) : m_value(value) {}
    ~CNumberTemplate() override = default;

    int32_t toInt() const override { return convert<int32_t>(); }
    double toDouble() const override { return convert<double>(); }
    uint32_t toUInt() const override { return convert<uint32_t>(); }
    float toFloat() const override { return convert<float>(); }
    int16_t toShort() const override { return convert<int16_t>(); }
    uint16_t toUShort() const override { return convert<uint16_t>(); }
    int32_t toLong() const override { return convert<int32_t>(); }
    uint32_t toULong() const override { return convert<uint32_t>(); }
    signed char toChar() const override { return convert<signed char>(); }
    unsigned char toUChar() const override { return convert<unsigned char>(); }
    bool toBool() const override { return convert<bool>(); }
    long long toLongLong() const override { return convert<long long>(); }
    unsigned long long toULongLong() const override { return convert<unsigned long long>(); }

  protected:
    const T m_value;

  private:
    template <class Target> Target convert() const { return internal::convertNumber<Target>(m_value); }
};

} // namespace tessik
