/*
 * Boxes a number by working out its signed, unsigned and double readings at creation, so that the
 * getters need no conversion. The kind recorded beside them decides how the number is printed,
 * tested for truth and compared.
 */
#include "platform/objc/NSNumber.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// NaN is tested first because it fails both comparisons and would reach the cast, which is
// undefined for it. The largest int64_t rounds up to 2^63 as a double, so >= also catches that
// value, which the type cannot hold.
template <class Integer> Integer saturate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= static_cast<double>(std::numeric_limits<Integer>::min())) {
        return std::numeric_limits<Integer>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<Integer>::max())) {
        return std::numeric_limits<Integer>::max();
    }
    return static_cast<Integer>(value);
}

} // namespace

NSNumber *NSNumber::numberWithLongLong(long long value) {
    // A value of -1 reads back unsigned as 18446744073709551615.
    return new NSNumber(Kind::kSigned, value, static_cast<uint64_t>(value), static_cast<double>(value));
}

NSNumber *NSNumber::numberWithUnsignedLongLong(unsigned long long value) {
    return new NSNumber(Kind::kUnsigned, static_cast<int64_t>(value), value, static_cast<double>(value));
}

NSNumber *NSNumber::numberWithDouble(double value) {
    return new NSNumber(Kind::kDouble, saturate<int64_t>(value), saturate<uint64_t>(value), value);
}

NSNumber *NSNumber::numberWithBool(bool value) { return new NSNumber(Kind::kBool, value, value, value ? 1.0 : 0.0); }

long long NSNumber::longLongValue() const { return m_signed; }

unsigned long long NSNumber::unsignedLongLongValue() const { return m_unsigned; }

double NSNumber::doubleValue() const { return m_double; }

// A double is tested itself, since 0.5 is true although its integer readings are 0.
bool NSNumber::boolValue() const { return m_kind == Kind::kDouble ? m_double != 0.0 : m_unsigned != 0; }

std::string NSNumber::description() const {
    char text[64];
    switch (m_kind) {
    case Kind::kSigned:
    case Kind::kBool:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(m_signed));
        break;
    case Kind::kUnsigned:
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(m_unsigned));
        break;
    case Kind::kDouble:
        // Seventeen significant digits are enough to read the same double back; 0.1 prints as
        // 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.17g", m_double);
        break;
    }
    return text;
}

bool NSNumber::equals(const CFObject &other) const {
    const auto *number = dynamic_cast<const NSNumber *>(&other);
    if (number == nullptr) {
        return false;
    }
    // One double is enough to compare as doubles, so integer 1 equals 1.0, while NaN equals
    // nothing, itself included.
    if (m_kind == Kind::kDouble || number->m_kind == Kind::kDouble) {
        return m_double == number->m_double;
    }
    return m_signed == number->m_signed && m_unsigned == number->m_unsigned;
}
