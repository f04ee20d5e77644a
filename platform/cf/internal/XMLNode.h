// The object behind a CFXMLNodeRef.
#pragma once

#include "platform/cf/CFXMLNode.h"
#include "platform/internal/CFObject.h"

namespace platform::cf {

class XMLNode final : public CFObject {
  public:
    // Each constructor takes over the caller's references to the string and
    // to the objects the information points to, which must be the node's
    // own (immutable strings, and an element's attributes as
    // CFXMLNodeCreate copies them: absent when there are none).
    XMLNode(CFXMLNodeTypeCode type, CFStringRef string);
    XMLNode(CFStringRef name, const CFXMLElementInfo &element);
    XMLNode(CFStringRef target, const CFXMLProcessingInstructionInfo &instruction);
    XMLNode(CFStringRef name, const CFXMLDocumentTypeInfo &documentType);
    ~XMLNode() override;

    CFTypeID typeID() const override { return kXMLNodeTypeID; }
    bool equals(const CFObject &other) const override;
    CFHashCode hash() const override;

    CFXMLNodeTypeCode type() const { return m_type; }
    CFStringRef string() const { return m_string; }
    const void *info() const;
    const CFXMLElementInfo &element() const { return m_element; }
    const CFXMLProcessingInstructionInfo &instruction() const { return m_instruction; }
    const CFXMLDocumentTypeInfo &documentType() const { return m_documentType; }

    // For the parser only, before anyone else sees the node: whether the
    // element was written in the empty form.
    void setEmpty(bool isEmpty) { m_element.isEmpty = isEmpty; }

  private:
    CFXMLNodeTypeCode m_type;
    CFStringRef m_string;
    CFXMLElementInfo m_element{};
    CFXMLProcessingInstructionInfo m_instruction{};
    CFXMLDocumentTypeInfo m_documentType{};
};

} // namespace platform::cf
