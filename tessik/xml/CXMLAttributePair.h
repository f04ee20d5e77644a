// tessik::CXMLAttributePair: one XML attribute, a name and a value, held
// through tessik::CXMLAttributePairRef. Attribute lists travel as
// std::vector<CXMLAttributePairRef> in their order.
//
// The pair keeps references to both strings. The name is never null (a null
// name throws CNullPointerException "Error: theName is null!"); a null value
// makes the XML service's attribute editors leave the attribute out.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"

namespace tessik {

class CXMLAttributePair : public CSharedObject {
  public:
    CXMLAttributePair(const CStringRef &name, const CStringRef &value);
    ~CXMLAttributePair() override;

    CStringRef m_name;
    CStringRef m_value;
};

class CXMLAttributePairRef : public CSharedObjectRef<CXMLAttributePair> {
  public:
    using CSharedObjectRef<CXMLAttributePair>::CSharedObjectRef;
    CXMLAttributePairRef(const CSharedObjectRef<CXMLAttributePair> &other) // NOLINT
        : CSharedObjectRef<CXMLAttributePair>(other) {}
};

} // namespace tessik
