// tessik::CXMLService: an XML document, or a view on one node of one, held
// through tessik::CXMLServiceRef.
//
// A service holds one position of a platform XML tree (CFXMLTree.h) and,
// through it, everything below. Made from text it holds the document node of
// the parsed tree; navigation and editing hand out further services, views,
// that hold inner positions of the same tree: a change through any of them
// changes the one document, and each view keeps its subtree alive, as a tree
// of its own once it is detached or its document is gone. Only the copy
// constructor (and findChildWithName, which uses it) makes an independent
// document. Serialising writes the tree as it stands, with no header and no
// line breaks; a document parsed from text that began with an XML
// declaration keeps it as its first child.
//
// Names and attribute values are matched ignoring case (the boolean words
// and findChildWithName compare exactly). Readers return new strings, or the
// default reference itself for what is absent.
//
// Errors: a missing argument, tree, node or node string throws
// CNullPointerException "Error: <name> is null!"; text that is not XML,
// attributes asked of a node that is no element, a document added as a child,
// a node added below itself or one of its descendants, rebuilding an element
// that has no parent, a bool that is none of "true", "yes", "false", "no",
// and sizes outside a buffer throw CParamException. A failed operation leaves
// the document as it was. No locks: a document and its views are used by one
// thread at a time.
#pragma once

#include "platform/cf/CFData.h"
#include "platform/cf/CFTree.h"
#include "platform/cf/CFURLObject.h"
#include "platform/cf/CFXMLNode.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/xml/CXMLAttributePair.h"

#include <cstdint>
#include <vector>

class CURLRef;

namespace tessik {

class CXMLSearch;
class CXMLServiceRef;

class CXMLService : public CSharedObject {
  public:
    // "<?xml", the marker that HasXMLHeader looks for.
    static const CStringRef kXMLInitialElementStringRef;
    // The document header, IXMLObject::kXMLHeader.
    static const CStringRef kXMLDocumentHeaderStringRef;

    // A view on the tree position, which it retains; null: "Error:
    // m_xmlTree is null!".
    explicit CXMLService(CFTreeRef const &tree);
    // Parse XML text keeping whitespace-only text as whitespace nodes: from
    // platform data, or from the resource a URL names (CFURLAccess.h), read
    // whole; a resource that cannot be read: "Error: m_xmlTree is null!".
    explicit CXMLService(CFDataRef const &data);
    explicit CXMLService(CFURLRef const &url);
    // The string's UTF-8 C-string form, parsed dropping whitespace-only text
    // (as the two below).
    explicit CXMLService(const CStringRef &text);
    // The first length bytes of the buffer; length must lie within its
    // capacity.
    CXMLService(const CBufferRef &buffer, int length);
    CXMLService(const char *bytes, int length);
    // A new document: other's subtree serialised and parsed again, keeping
    // whitespace. A copy of an element is a document whose child 0 is the
    // copied element.
    CXMLService(const CXMLService &other);
    CXMLService &operator=(const CXMLService &) = delete;
    ~CXMLService() override;

    // Document header and serialisation.
    // A new string holding a copy of the document header.
    static CStringRef NewDocumentHeaderStringRef();
    // True when the text starts with "<?xml" (case-sensitive, at index 0).
    static bool HasXMLHeader(const CStringRef &text);
    // text itself when it has the header; else a new string: the document
    // header followed directly by the text.
    static CStringRef AddHeaderIfMissing(const CStringRef &text);
    // The XML text of this node and its subtree, as new platform data (the
    // caller's reference), a new buffer owning the bytes, or a new string.
    CFDataRef copyToCFData() const;
    CBufferRef copyToCBuffer() const;
    CStringRef copyToCString() const;
    // A new string holding this node's node string.
    CStringRef copyXMLNodeName() const;
    // The tree position, not retained for the caller.
    CFTreeRef getXMLTree() const;
    // Stands for the given position from now on (retained; the one held
    // before is released). Null: "Error: m_xmlTree is null!".
    void setXMLTree(CFTreeRef &tree);

    // Node access. The index counts from 0; an index outside the children
    // gives null.
    int32_t getChildCount() const;
    CXMLServiceRef getChildAtIndex(int index) const;
    int32_t getNodeType() const;
    // The node's information (CFXMLElementInfo for an element), or null.
    const void *getNodeInfo() const;

    // Search among the direct children, by node string ignoring case,
    // whatever the child's type.
    CXMLServiceRef getChildByName(const CStringRef &name) const;
    std::vector<CXMLServiceRef> getAllChildrenWithName(const CStringRef &name) const;
    // Appends to found, which is not emptied first.
    void getAllChildrenWithName(const CStringRef &name, std::vector<CXMLServiceRef> &found) const;
    // The first child of that name whose attribute attrName equals attrVal;
    // a matching child that is no element throws, as the attribute readers do.
    CXMLServiceRef getChildByNameAndAttribute(const CStringRef &name, const CStringRef &attrName,
                                              const CStringRef &attrVal) const;

    // Search by path of names separated by "/"; leading, trailing and
    // repeated slashes count as one or none. Every step matches among direct
    // children, ignoring case, and keeps every match. An empty path finds
    // nothing.
    // The last component: rest receives the path before it (with its
    // slash), *isLast (when given) whether it was the only one; a component
    // that needs no trimming is the given reference itself.
    CStringRef getLastPathComponent(const CStringRef &pathStr, CStringRef &rest, bool *isLast) const;
    // Appends, in document order, every node the path reaches.
    void getAllChildrenWithPathName(const CStringRef &childPathName, std::vector<CXMLServiceRef> &found) const;
    CXMLServiceRef getChildByPathName(const CStringRef &childPathName) const;

    // Typed reads of this element's attributes (names ignoring case); the
    // default stands only for an absent attribute. Numbers are read as the
    // platform reads them: text that does not begin with one gives 0.
    CStringRef getAttributeValueAsString(const CStringRef &name, CStringRef defaultValue) const;
    int32_t getAttributeValueAsLong(const CStringRef &name, int32_t defaultValue) const;
    double getAttributeValueAsDouble(const CStringRef &name, double defaultValue) const;
    bool getAttributeValueAsBool(const CStringRef &name, bool defaultValue) const;
    // Typed reads of the node value, the node string of child 0 whatever its
    // type; the default stands for a node without children.
    CStringRef getValueAsString(CStringRef defaultValue) const;
    int32_t getValueAsLong(int32_t defaultValue) const;
    double getValueAsDouble(double defaultValue) const;
    bool getValueAsBool(bool defaultValue) const;
    // The node value decoded from base64, or null without children.
    CBufferRef getValueFromCDATA() const;

    // Editing. New nodes become the last child; methods that add return a
    // view on what they added, and elements they make are written with a
    // start and an end tag.
    // Moves child's node (a document's only child in place of the
    // document) from wherever it is to the end of this node's children.
    CXMLServiceRef addChild(const CXMLServiceRef &child);
    // Takes over the caller's reference to node.
    CXMLServiceRef addChild(CFXMLNodeRef node);
    // The caller keeps its reference to tree.
    CXMLServiceRef addChild(CFTreeRef tree);
    // A new element with the attributes in their order; a repeated name
    // keeps its first value.
    CXMLServiceRef addChildWithAttributes(const CStringRef &childName,
                                          const std::vector<CXMLAttributePairRef> &attributes);
    // A new element holding one text node with value.
    CXMLServiceRef addChildWithValue(const CStringRef &childName, const CStringRef &value);
    // addChildWithValue with the URL's text re-escaped in UTF-8, '&' escaped
    // too, so the parameters read back as they were.
    CXMLServiceRef addChildWithURL(const CStringRef &childName, const CURLRef &url);
    // A new element holding one CDATA section with the base64 text of the
    // buffer's whole capacity.
    CXMLServiceRef addChildWithCDATA(const CStringRef &childName, CBufferRef value);
    // Detaches child's node from whatever parent it has.
    void removeChild(const CXMLServiceRef &child);
    // Detaches the first direct child of that name; none: "Error: xmlServ is
    // null!".
    void removeChildByName(const CStringRef &childName);
    void removeAllChildren();
    bool isIntheAttributeList(const std::vector<CXMLAttributePairRef> &attributes, const CStringRef &name);
    // Rebuild this element as the last child of its parent; this object
    // then stands for the new element, while other views keep the old one,
    // detached. replaceAttributes keeps the other attributes and the
    // children (a pair with a null value removes its attribute);
    // addAttributes leaves exactly the given attributes and no children.
    void replaceAttributes(const std::vector<CXMLAttributePairRef> &attributes);
    void replaceAttribute(const CStringRef &name, const CStringRef &value);
    void addAttributes(const std::vector<CXMLAttributePairRef> &attributes);
    void addAttribute(const CStringRef &name, const CStringRef &value);
    // Removes the first child and, for a value, appends a text node with it.
    void replaceValue(const CStringRef &value);

    // Walking. Visits this node and its subtree in document order until the
    // visitor answers false; exceptions of the visitor pass through.
    void walkTree(CXMLSearch &search) const;
    // A deep copy (a new document, see the copy constructor) of the first
    // element in document order from this node whose name equals name
    // exactly; null when there is none.
    CXMLServiceRef findChildWithName(const CStringRef &name) const;
    // Prints this node and its subtree as an outline on the standard output.
    void dumpTree();

  private:
    // Parses into m_xmlTree dropping whitespace-only text.
    void init(const char *bytes, int length);
    void checkTree() const;
    CFXMLNodeRef checkedNode() const;
    const CFXMLElementInfo &checkedElementInfo() const;
    CXMLServiceRef childWithName(const CStringRef &name) const;
    // The value of the attribute, or null.
    CStringRef attributeValue(const CStringRef &name) const;
    CStringRef valueString() const;
    CXMLServiceRef appendTree(CFTreeRef tree);
    CFTreeRef parentForRebuild() const;
    bool walk(CXMLSearch &search) const;

    CFTreeRef m_xmlTree;
};

class CXMLServiceRef : public CSharedObjectRef<CXMLService> {
  public:
    using CSharedObjectRef<CXMLService>::CSharedObjectRef;
    CXMLServiceRef(const CSharedObjectRef<CXMLService> &other) : CSharedObjectRef<CXMLService>(other) {} // NOLINT
};

} // namespace tessik
