/*
 * Defines the interface's destructor; derived containers supply storage and lookups.
 */
#include "tessik/base/CDataValueContainer.h"

namespace tessik {

CDataValueContainer::~CDataValueContainer() = default;

} // namespace tessik
