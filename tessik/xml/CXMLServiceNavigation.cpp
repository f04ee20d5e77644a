// The navigation and typed reads of tessik::CXMLService.
#include "tessik/xml/CXMLService.h"

#include "platform/cf/CFXMLTree.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"
#include "tessik/xml/internal/Base64.h"

#include <vector>

namespace tessik {

namespace {

// Neither argument may be null, as CFStringCompare does not accept that; callers check their
// strings first.
bool equalIgnoringCase(CFStringRef a, CFStringRef b) {
    return CFStringCompare(a, b, kCFCompareCaseInsensitive) == kCFCompareEqualTo;
}

// The node string of a child, which every child must have.
CFStringRef childNodeString(CFTreeRef child) {
    // Each link from tree to node to string is checked under its own label, so the exception tells
    // which one was missing. The string returned is borrowed from the node: don't release it or
    // keep it beyond the node's life.
    throwIfNull(child, "xmlChildTree");
    CFXMLNodeRef node = CFXMLTreeGetNode(child);
    throwIfNull(node, "xmlNode");
    CFStringRef nodeStr = CFXMLNodeGetString(node);
    throwIfNull(nodeStr, "nodeStr");
    return nodeStr;
}

// CFDictionaryGetKeysAndValues fills arrays of untyped pointers; this cast serves the array of
// values as well as that of names.
CFStringRef attributeAt(const std::vector<const void *> &names, size_t index) {
    return static_cast<CFStringRef>(names[index]);
}

// The boolean words, compared exactly.
bool parseBool(const CString &text) {
    // Only these four words pass. A text such as "1" or an empty one falls through both loops to
    // the exception instead of counting as false.
    for (const char *yes : {"true", "yes"}) {
        if (text.equals(yes)) {
            return true;
        }
    }
    for (const char *no : {"false", "no"}) {
        if (text.equals(no)) {
            return false;
        }
    }
    CParamException(CException::kParamError, "invalid value of bool encountered in XML").Throw();
}

} // namespace

// A service without a tree counts as having no children, so a loop bounded by this count never
// touches a null m_xmlTree.
int32_t CXMLService::getChildCount() const {
    throwIfNull(this, "this");
    return m_xmlTree == nullptr ? 0 : static_cast<int32_t>(CFTreeGetChildCount(m_xmlTree));
}

CXMLServiceRef CXMLService::getChildAtIndex(int index) const {
    checkTree();
    // An index out of range is a normal answer, a null reference, and not an error; valueString
    // relies on this when it asks for child 0 of an empty node.
    if (index < 0 || index >= getChildCount()) {
        return CXMLServiceRef();
    }
    return CXMLServiceRef(new CXMLService(CFTreeGetChildAtIndex(m_xmlTree, index)));
}

int32_t CXMLService::getNodeType() const { return CFXMLNodeGetTypeCode(checkedNode()); }

// The type behind the pointer depends on the node type, so test getNodeType before casting, as
// checkedElementInfo does. A missing node gives null here.
const void *CXMLService::getNodeInfo() const {
    checkTree();
    CFXMLNodeRef node = CFXMLTreeGetNode(m_xmlTree);
    return node == nullptr ? nullptr : CFXMLNodeGetInfoPtr(node);
}

CXMLServiceRef CXMLService::getChildByName(const CStringRef &name) const {
    throwIfNull(this, "this");
    throwIfNull(name.get(), "name");
    return childWithName(name);
}

// Looks at direct children only, in document order, and ignores case, whereas findChildWithName
// walks the whole tree and compares exactly. A child without a node string met before the match
// throws; it is not passed over.
CXMLServiceRef CXMLService::childWithName(const CStringRef &name) const {
    const int32_t count = getChildCount();
    for (int32_t index = 0; index < count; ++index) {
        CFTreeRef child = CFTreeGetChildAtIndex(m_xmlTree, index);
        if (equalIgnoringCase(childNodeString(child), name->getStringRef())) {
            return CXMLServiceRef(new CXMLService(child));
        }
    }
    return CXMLServiceRef();
}

std::vector<CXMLServiceRef> CXMLService::getAllChildrenWithName(const CStringRef &name) const {
    std::vector<CXMLServiceRef> found;
    getAllChildrenWithName(name, found);
    return found;
}

// Appends to found without clearing it. getAllChildrenWithPathName depends on this to gather the
// matches of several parents in one vector.
void CXMLService::getAllChildrenWithName(const CStringRef &name, std::vector<CXMLServiceRef> &found) const {
    checkTree();
    throwIfNull(name.get(), "name");
    const int32_t count = getChildCount();
    for (int32_t index = 0; index < count; ++index) {
        CXMLServiceRef child = getChildAtIndex(index);
        throwIfNull(child.get(), "xmlChild");
        if (equalIgnoringCase(child->copyXMLNodeName()->getStringRef(), name->getStringRef())) {
            found.push_back(child);
        }
    }
}

CXMLServiceRef CXMLService::getChildByNameAndAttribute(const CStringRef &name, const CStringRef &attrName,
                                                       const CStringRef &attrVal) const {
    throwIfNull(this, "this");
    throwIfNull(name.get(), "name");
    throwIfNull(attrName.get(), "attrName");
    throwIfNull(attrVal.get(), "attrVal");
    const int32_t count = getChildCount();
    for (int32_t index = 0; index < count; ++index) {
        CFTreeRef child = CFTreeGetChildAtIndex(m_xmlTree, index);
        if (!equalIgnoringCase(childNodeString(child), name->getStringRef())) {
            continue;
        }
        // The name must be tested before this point: reading an attribute throws for a node that
        // isn't an element, so a text child with a different string has to be skipped first.
        CXMLServiceRef candidate(new CXMLService(child));
        // The null default marks an absent attribute, which keeps it distinct from one that is
        // present but empty; the search then moves on to the next child.
        CStringRef value = candidate->getAttributeValueAsString(attrName, CStringRef());
        if (!value.isNull() && value->compare(*attrVal, true) == 0) {
            return candidate;
        }
    }
    return CXMLServiceRef();
}

// Splits off the last component: "a/b/c" returns "c" and sets rest to "a/b/". With a single
// component, isLast becomes true and rest is left as it was. pathStr and rest must be different
// references, because path is still read after rest is assigned.
CStringRef CXMLService::getLastPathComponent(const CStringRef &pathStr, CStringRef &rest, bool *isLast) const {
    throwIfNull(this, "this");
    throwIfNull(pathStr.get(), "pathStr");
    if (isLast != nullptr) {
        *isLast = false;
    }
    const CString &path = *pathStr;
    int end = path.getLength();
    // Slashes at both ends are ignored, so "/a/" is the single component "a". For "//" this loop
    // brings end to 0, the next one stops at once, and the result is an empty string.
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    int start = 0;
    while (start < end && path[start] == '/') {
        ++start;
    }
    int slash = end - 1;
    while (slash >= start && path[slash] != '/') {
        --slash;
    }
    // A substring of length 0 would mean "to the end" to CString.
    auto part = [&path](int from, int to) {
        return CStringRef(from == to ? new CString(kCFStringEncodingUTF8) : new CString(path, from, to - from));
    };
    if (slash < start) {
        if (isLast != nullptr) {
            *isLast = true;
        }
        // A path with nothing to trim comes back as the same object, not as a copy.
        return start == 0 && end == path.getLength() ? pathStr : part(start, end);
    }
    // The slash kept at the end of rest is trimmed by the next call. As path[start] is no slash,
    // rest always holds at least one more component and is shorter than the path, so the recursion
    // on it ends.
    rest = part(start, slash + 1);
    return part(slash + 1, end);
}

// Works from the right: for "a/b/c" it first finds every node that matches "a/b/", then collects
// the children named "c" of each. Matches are appended in document order, and a path of slashes
// alone finds nothing.
void CXMLService::getAllChildrenWithPathName(const CStringRef &childPathName,
                                             std::vector<CXMLServiceRef> &found) const {
    throwIfNull(this, "this");
    throwIfNull(childPathName.get(), "childPathName");
    CStringRef rest;
    bool isLast = false;
    CStringRef aChildName = getLastPathComponent(childPathName, rest, &isLast);
    throwIfNull(aChildName.get(), "aChildName");
    if (aChildName->getLength() == 0) {
        return;
    }
    if (isLast) {
        getAllChildrenWithName(aChildName, found);
        return;
    }
    // The parents go into a vector of their own; passing found down would mix intermediate nodes
    // into the caller's result.
    std::vector<CXMLServiceRef> parents;
    getAllChildrenWithPathName(rest, parents);
    for (const CXMLServiceRef &parent : parents) {
        parent->getAllChildrenWithName(aChildName, found);
    }
}

// Gathers all matches and returns the first. Trying just the first "a" for "a/b" would miss a "b"
// that lies under a second "a".
CXMLServiceRef CXMLService::getChildByPathName(const CStringRef &childPathName) const {
    throwIfNull(this, "this");
    throwIfNull(childPathName.get(), "childPathName");
    std::vector<CXMLServiceRef> found;
    getAllChildrenWithPathName(childPathName, found);
    return found.empty() ? CXMLServiceRef() : found.front();
}

// The type test has to precede the cast, since the info pointer leads to a different structure for
// other node types. The reference returned points into the node and is valid only as long as the
// node is.
const CFXMLElementInfo &CXMLService::checkedElementInfo() const {
    checkTree();
    if (getNodeType() != kCFXMLNodeTypeElement) {
        CParamException(CException::kParamError, "incorrect node type (must be an element)").Throw();
    }
    const void *pInfo = CFXMLNodeGetInfoPtr(checkedNode());
    throwIfNull(pInfo, "pInfo");
    return *static_cast<const CFXMLElementInfo *>(pInfo);
}

// Returns null only when the attribute is absent, which is what lets the typed getters tell "use
// the default" from "convert the text".
CStringRef CXMLService::attributeValue(const CStringRef &name) const {
    checkTree();
    throwIfNull(name.get(), "name");
    const CFXMLElementInfo &info = checkedElementInfo();
    if (info.attributes == nullptr) {
        return CStringRef();
    }
    const CFIndex count = CFDictionaryGetCount(info.attributes);
    // The entries are scanned because a dictionary lookup by key would respect case. Both arrays
    // need count slots, and the same index in each gives a name and its value. The order is
    // undefined, so between names that differ only in case either may win.
    std::vector<const void *> names(static_cast<size_t>(count));
    std::vector<const void *> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(info.attributes, names.data(), values.data());
    for (size_t index = 0; index < names.size(); ++index) {
        if (equalIgnoringCase(attributeAt(names, index), name->getStringRef())) {
            return CStringRef(new CString(attributeAt(values, index)));
        }
    }
    return CStringRef();
}

CStringRef CXMLService::getAttributeValueAsString(const CStringRef &name, CStringRef defaultValue) const {
    CStringRef value = attributeValue(name);
    return value.isNull() ? defaultValue : value;
}

// The default stands in for an absent attribute only; a present one that is no number, such as
// "abc", gives 0.
int32_t CXMLService::getAttributeValueAsLong(const CStringRef &name, int32_t defaultValue) const {
    CStringRef value = attributeValue(name);
    return value.isNull() ? defaultValue : CFStringGetIntValue(value->getStringRef());
}

double CXMLService::getAttributeValueAsDouble(const CStringRef &name, double defaultValue) const {
    CStringRef value = attributeValue(name);
    return value.isNull() ? defaultValue : CFStringGetDoubleValue(value->getStringRef());
}

// A present attribute with an unknown word throws; the default does not cover it.
bool CXMLService::getAttributeValueAsBool(const CStringRef &name, bool defaultValue) const {
    CStringRef value = attributeValue(name);
    return value.isNull() ? defaultValue : parseBool(*value);
}

// The value of an element is the node string of its first child: for <a>12</a> that is the text
// node "12". Later children are not looked at, and an element with no children has no value, so
// the getters below fall back on their defaults.
CStringRef CXMLService::valueString() const {
    checkTree();
    CXMLServiceRef first = getChildAtIndex(0);
    return first.isNull() ? CStringRef() : first->copyXMLNodeName();
}

CStringRef CXMLService::getValueAsString(CStringRef defaultValue) const {
    CStringRef value = valueString();
    return value.isNull() ? defaultValue : value;
}

int32_t CXMLService::getValueAsLong(int32_t defaultValue) const {
    CStringRef value = valueString();
    return value.isNull() ? defaultValue : CFStringGetIntValue(value->getStringRef());
}

double CXMLService::getValueAsDouble(double defaultValue) const {
    CStringRef value = valueString();
    return value.isNull() ? defaultValue : CFStringGetDoubleValue(value->getStringRef());
}

bool CXMLService::getValueAsBool(bool defaultValue) const {
    CStringRef value = valueString();
    return value.isNull() ? defaultValue : parseBool(*value);
}

// Null means that there was no value at all; a value that decodes to nothing gives an empty buffer
// instead.
CBufferRef CXMLService::getValueFromCDATA() const {
    CStringRef value = valueString();
    return value.isNull() ? CBufferRef() : internal::dataFromBase64EncodedString(value->getStringRef());
}

} // namespace tessik
