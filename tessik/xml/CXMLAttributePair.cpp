/*
 * Builds an attribute pair from two string references, refusing a null name but accepting a null
 * value.
 */
#include "tessik/xml/CXMLAttributePair.h"

#include "tessik/base/Guards.h"

namespace tessik {

CXMLAttributePair::CXMLAttributePair(const CStringRef &name, const CStringRef &value) : m_name(name), m_value(value) {
    throwIfNull(m_name.get(), "theName");
}

CXMLAttributePair::~CXMLAttributePair() = default;

} // namespace tessik
