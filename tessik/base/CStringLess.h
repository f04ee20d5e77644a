// tessik::CStringLess: the ordering of sorted containers of CStringRef.
// True when the first string's exact comparison with the second is below 0;
// both references must hold strings.
#pragma once

#include "tessik/base/CString.h"

namespace tessik {

struct CStringLess {
    bool operator()(const CStringRef &a, const CStringRef &b) const;
};

} // namespace tessik
