/*
 * Null and empty are told apart by testing isNull before the text is read, and new strings come
 * from CSTR.
 */
#include "tessik/base/StringHelpers.h"

#include "tessik/base/CSTR.h"

namespace tessik {

// Only exactly -1 counts as less, so compare must answer -1 and not some other negative number.
bool operator<(CStringRef a, CStringRef b) { return a->compare(*b, false) == -1; }

bool isEmptyString(const CStringRef &str) { return !str.isNull() && str->getLength() == 0; }

CStringRef copyString(const CStringRef &str) { return CSTR(str); }

CStringRef emptyToNullString(const CStringRef &str) { return isEmptyString(str) ? CStringRef() : str; }

CStringRef nullToEmptyString(const CStringRef &str) { return str.isNull() ? CSTR("") : str; }

CStringRef emptyToNullCopyString(const CStringRef &str) {
    return str.isNull() || isEmptyString(str) ? CStringRef() : CSTR(str);
}

CStringRef nullToEmptyCopyString(const CStringRef &str) { return str.isNull() ? CSTR("") : CSTR(str); }

} // namespace tessik
