/*
 * Orders string references by case-sensitive text, so equal texts form one key.
 */
#include "tessik/base/CStringLess.h"

namespace tessik {

bool CStringLess::operator()(const CStringRef &a, const CStringRef &b) const { return a->compare(*b, false) < 0; }

} // namespace tessik
