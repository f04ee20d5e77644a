// Strings from 8-bit text of unknown encoding, as the mail classes take it:
// UTF-8 when the bytes are valid UTF-8, else Mac Roman (which decodes any
// byte), so 7-bit and UTF-8 text keep their characters.
#pragma once

#include "tessik/base/CString.h"

#include <string_view>

namespace tessik::internal {

CStringRef stringFromEightBitText(std::string_view bytes);

} // namespace tessik::internal
