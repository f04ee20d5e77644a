// tessik::CXMLCommonAttributes: the attributes client applications give the
// elements they write, a name, a unique identifier and a creation date, as
// an ordered list of attribute pairs in the form the XML service's editors
// take. A plain value; the owner reads m_attributes directly.
#pragma once

#include "tessik/xml/CXMLAttributePair.h"

#include <vector>

namespace tessik {

class CXMLCommonAttributes {
  public:
    CXMLCommonAttributes() = default;

    void reset();
    // Appends "name" (the name with percent escapes added, in UTF-8), "id"
    // (a new UUID text) and "creationDate" (today in GMT as MM/DD/YYYY); the
    // pairs already held stay. A null name throws the string's null guard
    // "Error: this is null!" before anything is appended.
    void setNameDateID(const CStringRef &name);

    std::vector<CXMLAttributePairRef> m_attributes;
};

} // namespace tessik
