// tessik::CUUIDString: a string holding the text form of a newly generated
// universally unique identifier: 36 characters, 32 upper-case hexadecimal
// digits in groups of 8, 4, 4, 4 and 12 joined by hyphens.
#pragma once

#include "tessik/base/CString.h"

namespace tessik {

class CUUIDString : public CString {
  public:
    CUUIDString();
    ~CUUIDString() override;
};

} // namespace tessik
