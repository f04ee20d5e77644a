/*
 * Gives the abstract visitor's virtual destructor its single out-of-line definition.
 */
#include "tessik/xml/CXMLSearch.h"

namespace tessik {

CXMLSearch::~CXMLSearch() = default;

} // namespace tessik
