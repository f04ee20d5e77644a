// tessik::IXMLObject: the abstract base of objects that write themselves as
// one XML element and read themselves back from one, held through
// tessik::IXMLObjectRef.
//
// kXMLHeader is the document header that toXMLString puts in front when
// asked to, and that the XML service adds to text that lacks one.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"

#include <cstdint>

namespace tessik {

class IXMLObject : public CSharedObject {
  public:
    static constexpr char kXMLHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    static constexpr int32_t kXMLHeaderLength = 55;

    ~IXMLObject() override;

    // The name of the element the object writes.
    virtual CStringRef entityName() const = 0;
    // The object's element as XML text, the header in front when withHeader.
    virtual CStringRef toXMLString(bool withHeader) const = 0;
    // Sets the object from XML text.
    virtual void fromXMLString(const CStringRef &xml) = 0;
};

static_assert(sizeof(IXMLObject::kXMLHeader) == IXMLObject::kXMLHeaderLength + 1);

class IXMLObjectRef : public CSharedObjectRef<IXMLObject> {
  public:
    using CSharedObjectRef<IXMLObject>::CSharedObjectRef;
    IXMLObjectRef(const CSharedObjectRef<IXMLObject> &other) : CSharedObjectRef<IXMLObject>(other) {} // NOLINT
};

} // namespace tessik
