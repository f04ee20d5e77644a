// Four-character codes written as text: FourCC("2vuy") is the 32-bit
// value of its four bytes, the first most significant.
#pragma once

#include "platform/cf/CFBase.h"

constexpr OSType FourCC(const char (&code)[5]) {
    return OSType(UInt8(code[0])) << 24 | OSType(UInt8(code[1])) << 16 | OSType(UInt8(code[2])) << 8 |
           OSType(UInt8(code[3]));
}
