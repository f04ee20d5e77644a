// Free helpers that order, test, copy and normalise CStringRef values.
//
// A reference whose value is not a string counts as no string object: using
// its text throws the null-reference error. Helpers that return a reference
// return either a new string holding a copy of the text or the argument
// itself (one more reference to the same object), as each line says.
#pragma once

#include "tessik/base/CString.h"

namespace tessik {

// True when a's text sorts before b's, compared exactly; both must hold strings.
bool operator<(CStringRef a, CStringRef b);
// False for a null reference; else whether the text is empty.
bool isEmptyString(const CStringRef &str);
// Null for null; else a copy.
CStringRef copyString(const CStringRef &str);
// Null when isEmptyString; else str itself.
CStringRef emptyToNullString(const CStringRef &str);
// A new empty string for null; else str itself.
CStringRef nullToEmptyString(const CStringRef &str);
// Null when str is null or empty; else a copy.
CStringRef emptyToNullCopyString(const CStringRef &str);
// A new empty string for null; else a copy.
CStringRef nullToEmptyCopyString(const CStringRef &str);

} // namespace tessik
