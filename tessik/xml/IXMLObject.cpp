/*
 * Defines the destructor of the abstract base outside the class body.
 */
#include "tessik/xml/IXMLObject.h"

namespace tessik {

IXMLObject::~IXMLObject() = default;

} // namespace tessik
