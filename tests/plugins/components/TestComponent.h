// What the test component files register: Good's main routine registers one
// component of this description, whose version request answers kVersion.
#pragma once

#include "platform/movies/FourCharCode.h"

namespace tessik::testing::components {

constexpr OSType kType = FourCC("tstc");
constexpr OSType kSubType = FourCC("good");
constexpr OSType kManufacturer = FourCC("tssk");
constexpr SInt32 kVersion = 0x00020001;

} // namespace tessik::testing::components
