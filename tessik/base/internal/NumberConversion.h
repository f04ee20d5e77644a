// The conversions between the scalar types of the number classes, defined
// for every value (no conversion is left undefined):
// - integer to integer keeps the low-order bits, extending by the source's
//   sign; integer to floating point gives the nearest value;
// - anything to bool is "not zero" (a NaN is true);
// - floating point to a 64-bit integer truncates toward zero and saturates
//   at the type's limits;
// - floating point to a 32-bit unsigned integer: from 2^31 up, the value less
//   2^31 as below, with the top bit then set; under 2^31, as below, read as
//   unsigned (so -1.0 gives 4294967295);
// - floating point to any other integer truncates toward zero into a 32-bit
//   signed integer saturating at its limits, then keeps the low-order bits;
// - NaN gives 0 for every integer; double to float rounds to the nearest
//   float, beyond the largest float to infinity as rounding does.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace tessik::internal {

inline int32_t saturatingInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

template <class Integer> Integer saturatingInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Both limits are exact as doubles; the upper one is 2^63 or 2^64.
    if (value <= static_cast<double>(std::numeric_limits<Integer>::min())) {
        return std::numeric_limits<Integer>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<Integer>::max())) {
        return std::numeric_limits<Integer>::max();
    }
    return static_cast<Integer>(value);
}

inline uint32_t unsigned32(double value) {
    constexpr double kTopBit = 2147483648.0;
    if (value >= kTopBit) {
        return static_cast<uint32_t>(saturatingInt32(value - kTopBit)) | 0x80000000u;
    }
    return static_cast<uint32_t>(saturatingInt32(value));
}

inline float nearestFloat(double value) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    // Half a unit in the last place of the largest float: from there on, rounding gives infinity.
    constexpr double kHalfStep = 0x1p103;
    if (std::isfinite(value) && std::fabs(value) > kLargest) {
        const double limit =
            std::fabs(value) >= kLargest + kHalfStep ? std::numeric_limits<double>::infinity() : kLargest;
        return static_cast<float>(std::copysign(limit, value));
    }
    return static_cast<float>(value);
}

template <class Target, class Source> Target convertNumber(Source value) {
    if constexpr (std::is_same_v<Target, bool>) {
        return value != 0;
    } else if constexpr (!std::is_floating_point_v<Source>) {
        return static_cast<Target>(value);
    } else if constexpr (std::is_same_v<Target, float>) {
        return nearestFloat(value);
    } else if constexpr (std::is_floating_point_v<Target>) {
        return static_cast<Target>(value);
    } else if constexpr (sizeof(Target) == 8) {
        return saturatingInt64<Target>(value);
    } else if constexpr (std::is_unsigned_v<Target> && sizeof(Target) == 4) {
        return unsigned32(value);
    } else {
        return static_cast<Target>(saturatingInt32(value));
    }
}

} // namespace tessik::internal
