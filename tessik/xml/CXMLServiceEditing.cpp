// The editing operations of tessik::CXMLService.
#include "tessik/xml/CXMLService.h"

#include "platform/cf/CFXMLTree.h"
#include "platform/internal/ScopedRef.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"
#include "tessik/url/CURL.h"
#include "tessik/xml/internal/Base64.h"

namespace tessik {

using platform::ScopedRef;

namespace {

// The platform string of a string reference; a null one fails with the
// string's own null guard.
CFStringRef textOf(const CStringRef &string) {
    throwIfNull(string.get(), "this");
    return string->getStringRef();
}

// A new node of the type and string; null: "Error: childNode is null!".
CFXMLNodeRef newNode(CFXMLNodeTypeCode type, CFStringRef string, const void *info) {
    CFXMLNodeRef node = CFXMLNodeCreate(nullptr, type, string, info, kCFXMLNodeCurrentVersion);
    throwIfNull(node, "childNode");
    return node;
}

// A new one-node tree holding a new node of the type and string.
CFTreeRef newTree(CFXMLNodeTypeCode type, CFStringRef string, const void *info, const char *treeName) {
    // The scoped reference is dropped on return, when the tree holds the node itself; the caller
    // owns the returned tree.
    ScopedRef<CFXMLNodeRef> node(newNode(type, string, info));
    CFTreeRef tree = CFXMLTreeCreateWithNode(nullptr, node.get());
    throwIfNull(tree, treeName);
    return tree;
}

// A new element named name without attributes, holding the given content.
CFTreeRef newElementHolding(CFStringRef name, CFTreeRef content) {
    // The false is the element's isEmpty flag, which is what makes it come out with separate start
    // and end tags.
    const CFXMLElementInfo bare{nullptr, nullptr, false, {}};
    CFTreeRef element = newTree(kCFXMLNodeTypeElement, name, &bare, "xmlTree");
    // Appending retains content, so the caller still releases its own reference to it, as well as
    // the element returned.
    CFTreeAppendChild(element, content);
    return element;
}

// Drops pairs with a null value and keeps the order of the rest. replaceAttributes takes the full
// list to decide which old attributes go, but adds only what this returns, which is how a null
// value deletes an attribute.
std::vector<CXMLAttributePairRef> pairsWithValues(const std::vector<CXMLAttributePairRef> &attributes) {
    std::vector<CXMLAttributePairRef> kept;
    for (const CXMLAttributePairRef &pair : attributes) {
        if (!pair->m_value.isNull()) {
            kept.push_back(pair);
        }
    }
    return kept;
}

} // namespace

// The last step of the methods that add. The parent retains the tree and so does the returned
// view, so callers can let go of their own reference afterwards. It checks nothing: the caller
// must have run checkTree, and the tree must have no parent.
CXMLServiceRef CXMLService::appendTree(CFTreeRef tree) {
    CFTreeAppendChild(m_xmlTree, tree);
    return CXMLServiceRef(new CXMLService(tree));
}

CXMLServiceRef CXMLService::addChild(const CXMLServiceRef &child) {
    throwIfNull(this, "this");
    throwIfNull(child.get(), "childXMLService");
    checkTree();
    CXMLServiceRef added = child;
    // Text parsed from a lone element arrives as a document with one child, and that child is
    // moved instead. A document holding a declaration and an element has two children, stays a
    // document and is refused below.
    if (added->getNodeType() == kCFXMLNodeTypeDocument && added->getChildCount() == 1) {
        added = added->getChildAtIndex(0);
    }
    if (added->getNodeType() == kCFXMLNodeTypeDocument) {
        CParamException(CException::kParamError, "incorrect node type (must not be a document)").Throw();
    }
    // A node moved below itself would form a cycle and leave the document.
    CFTreeRef moved = added->getXMLTree();
    // Climbs from this node to the root: adding a below its own grandchild c passes c, then b,
    // then meets a and throws. Nothing has been detached at that point.
    for (CFTreeRef up = m_xmlTree; up != nullptr; up = CFTreeGetParent(up)) {
        if (up == moved) {
            CParamException(CException::kParamError, "cannot add a node below itself or one of its descendants")
                .Throw();
        }
    }
    // The view keeps the node alive while it has no parent.
    CFTreeRemove(moved);
    return appendTree(moved);
}

CXMLServiceRef CXMLService::addChild(CFXMLNodeRef node) {
    throwIfNull(this, "this");
    throwIfNull(node, "childXMLNode");
    // Ownership is taken before the steps that can throw, so the node is released on every path
    // from here. This lets addChildWithAttributes pass a newly created node straight in.
    ScopedRef<CFXMLNodeRef> taken(node);
    checkTree();
    ScopedRef<CFTreeRef> xmlTree(CFXMLTreeCreateWithNode(nullptr, node));
    throwIfNull(xmlTree.get(), "xmlTree");
    return appendTree(xmlTree.get());
}

CXMLServiceRef CXMLService::addChild(CFTreeRef tree) {
    throwIfNull(this, "this");
    throwIfNull(tree, "childXMLTree");
    // The temporary view retains the tree, so it survives being detached even when its old parent
    // held the only reference. The call also applies the document and cycle checks.
    return addChild(CXMLServiceRef(new CXMLService(tree)));
}

CXMLServiceRef CXMLService::addChildWithAttributes(const CStringRef &childName,
                                                   const std::vector<CXMLAttributePairRef> &attributes) {
    throwIfNull(this, "this");
    throwIfNull(childName.get(), "childName");
    // Without pairs the element has neither map nor name list.
    const bool hasPairs = !attributes.empty();
    // The dictionary finds values by name but keeps no order; the array beside it records the
    // order in which attributes are to be written.
    ScopedRef<CFMutableDictionaryRef> dict(
        hasPairs
            ? CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks)
            : nullptr);
    ScopedRef<CFMutableArrayRef> array(hasPairs ? CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks) : nullptr);
    if (hasPairs) {
        throwIfNull(dict.get(), "dict");
        throwIfNull(array.get(), "array");
    }
    for (const CXMLAttributePairRef &pair : attributes) {
        CFStringRef name = pair->m_name->getStringRef();
        // The value is fetched before the duplicate test, so a null value throws even for a name
        // that would be skipped.
        CFStringRef value = textOf(pair->m_value);
        // Names are compared exactly here: id=1 followed by id=2 keeps 1, while id and ID both
        // stay.
        if (CFArrayContainsValue(array.get(), CFRangeMake(0, CFArrayGetCount(array.get())), name)) {
            continue;
        }
        CFArrayAppendValue(array.get(), name);
        CFDictionarySetValue(dict.get(), name, value);
    }
    const CFXMLElementInfo info{dict.get(), array.get(), false, {}};
    return addChild(newNode(kCFXMLNodeTypeElement, childName->getStringRef(), &info));
}

CXMLServiceRef CXMLService::addChildWithValue(const CStringRef &childName, const CStringRef &value) {
    throwIfNull(this, "this");
    throwIfNull(childName.get(), "childName");
    checkTree();
    // Text node and element are built apart from the document and joined to it by one append at
    // the end, so a throw on the way changes nothing.
    ScopedRef<CFTreeRef> textTree(newTree(kCFXMLNodeTypeText, textOf(value), nullptr, "textTree"));
    ScopedRef<CFTreeRef> element(newElementHolding(childName->getStringRef(), textTree.get()));
    return appendTree(element.get());
}

CXMLServiceRef CXMLService::addChildWithURL(const CStringRef &childName, const CURLRef &url) {
    throwIfNull(this, "this");
    throwIfNull(childName.get(), "childName");
    return addChildWithValue(childName, url->getEscapedString(CStringRef(), CSTR("&"), kCFStringEncodingUTF8));
}

CXMLServiceRef CXMLService::addChildWithCDATA(const CStringRef &childName, CBufferRef value) {
    throwIfNull(this, "this");
    throwIfNull(childName.get(), "childName");
    checkTree();
    throwIfNull(value.get(), "value");
    // An empty buffer has no base64 text: its section is empty.
    ScopedRef<CFStringRef> encoded(internal::dataToBase64EncodedString(value));
    // Base64 text contains no square brackets, so it cannot end the CDATA section early.
    ScopedRef<CFTreeRef> cdataTree(newTree(kCFXMLNodeTypeCDATASection, encoded.get(), nullptr, "textTree"));
    ScopedRef<CFTreeRef> element(newElementHolding(childName->getStringRef(), cdataTree.get()));
    return appendTree(element.get());
}

void CXMLService::removeChild(const CXMLServiceRef &child) {
    throwIfNull(this, "this");
    throwIfNull(child.get(), "childXMLService");
    checkTree();
    // Nothing checks that the child sits below this node; the call works on the child's own
    // parent, and a node without one is left as it is.
    CFTreeRemove(child->getXMLTree());
}

void CXMLService::removeChildByName(const CStringRef &childName) {
    throwIfNull(this, "this");
    throwIfNull(childName.get(), "childName");
    checkTree();
    CXMLServiceRef xmlServ = childWithName(childName);
    // The lookup gives a null reference when no child matches, which has to be caught before it is
    // used below.
    throwIfNull(xmlServ.get(), "xmlServ");
    CFTreeRemove(xmlServ->getXMLTree());
}

void CXMLService::removeAllChildren() {
    checkTree();
    CFTreeRemoveAllChildren(m_xmlTree);
}

bool CXMLService::isIntheAttributeList(const std::vector<CXMLAttributePairRef> &attributes, const CStringRef &name) {
    throwIfNull(this, "this");
    throwIfNull(name.get(), "name");
    for (const CXMLAttributePairRef &pair : attributes) {
        if (pair->m_name->compare(*name, true) == 0) {
            return true;
        }
    }
    return false;
}

// Changing attributes means building a new element, and that needs a parent to go into. The top
// element of a document has one, the document node. The result is not retained, so callers wrap it
// in a view at once.
CFTreeRef CXMLService::parentForRebuild() const {
    CFTreeRef parent = CFTreeGetParent(m_xmlTree);
    if (parent == nullptr) {
        CParamException(CException::kParamError, "element has no parent (cannot be rebuilt)").Throw();
    }
    return parent;
}

void CXMLService::replaceAttributes(const std::vector<CXMLAttributePairRef> &attributes) {
    // Rejects nodes that are no elements. The information belongs to the present node, so it is
    // read before this object changes over to the new element.
    const CFXMLElementInfo &info = checkedElementInfo();
    CXMLServiceRef parent(new CXMLService(parentForRebuild()));

    std::vector<CXMLAttributePairRef> rebuilt;
    if (info.attributes != nullptr) {
        const CFIndex count = CFDictionaryGetCount(info.attributes);
        std::vector<const void *> names(static_cast<size_t>(count));
        std::vector<const void *> values(static_cast<size_t>(count));
        // Both arrays are filled in step, so names[i] belongs to values[i]; the sequence is the
        // dictionary's own.
        CFDictionaryGetKeysAndValues(info.attributes, names.data(), values.data());
        for (size_t index = 0; index < names.size(); ++index) {
            CStringRef name(new CString(static_cast<CFStringRef>(names[index])));
            // Names given by the caller are left out here and come back only with a value. With
            // id=1 and lang=en present, and ID=2 and a null lang given, neither old attribute is
            // kept and the new element has just ID=2.
            if (!isIntheAttributeList(attributes, name)) {
                CStringRef value(new CString(static_cast<CFStringRef>(values[index])));
                rebuilt.push_back(CXMLAttributePairRef(new CXMLAttributePair(name, value)));
            }
        }
    }
    const std::vector<CXMLAttributePairRef> given = pairsWithValues(attributes);
    rebuilt.insert(rebuilt.end(), given.begin(), given.end());

    CXMLServiceRef element = parent->addChildWithAttributes(copyXMLNodeName(), rebuilt);
    // Adding a child to the new element detaches it from this one, so index 0 is the next child
    // each time and the loop ends at zero with the order kept. A rising index would skip every
    // second child.
    while (getChildCount() > 0) {
        element->addChild(getChildAtIndex(0));
    }
    // This object still retains the old element, so detaching does not free it; setXMLTree lets it
    // go after taking the new one.
    CFTreeRemove(m_xmlTree);
    CFTreeRef newTree = element->getXMLTree();
    setXMLTree(newTree);
}

void CXMLService::replaceAttribute(const CStringRef &name, const CStringRef &value) {
    replaceAttributes({CXMLAttributePairRef(new CXMLAttributePair(name, value))});
}

void CXMLService::addAttributes(const std::vector<CXMLAttributePairRef> &attributes) {
    checkTree();
    if (getNodeType() != kCFXMLNodeTypeElement) {
        CParamException(CException::kParamError, "incorrect node type (must be an element)").Throw();
    }
    CXMLServiceRef parent(new CXMLService(parentForRebuild()));
    // Nothing is carried over: old attributes and children stay with the detached element, where
    // other views can still reach them.
    CXMLServiceRef element = parent->addChildWithAttributes(copyXMLNodeName(), pairsWithValues(attributes));
    CFTreeRemove(m_xmlTree);
    CFTreeRef newTree = element->getXMLTree();
    setXMLTree(newTree);
}

// Each call drops the attributes set before: adding a and then b leaves only b. Use
// replaceAttribute to keep the others.
void CXMLService::addAttribute(const CStringRef &name, const CStringRef &value) {
    addAttributes({CXMLAttributePairRef(new CXMLAttributePair(name, value))});
}

void CXMLService::replaceValue(const CStringRef &value) {
    checkTree();
    // The new text node is made before the old child is removed, so a failure here leaves the
    // element untouched.
    ScopedRef<CFTreeRef> textTree(
        value.isNull() ? nullptr : newTree(kCFXMLNodeTypeText, value->getStringRef(), nullptr, "textTree"));
    // Only child 0 goes and the text is added at the end: children [old text, b] become [b, new
    // text]. A null value just removes the first child.
    if (getChildCount() > 0) {
        CFTreeRemove(CFTreeGetChildAtIndex(m_xmlTree, 0));
    }
    if (textTree.get() != nullptr) {
        CFTreeAppendChild(m_xmlTree, textTree.get());
    }
}

} // namespace tessik
