/*
 * Builds, compares and reads immutable XML nodes. CFXMLNodeCreate chooses by type code how a node
 * is made; the create helpers copy the strings they are given and pass the new references to an
 * XMLNode constructor. The constructors store these references without retaining them, so from
 * then on the node owns them and its destructor gives them up. The getters hand out what the node
 * holds, without a new reference for the caller.
 */
#include "platform/cf/CFXMLNode.h"

#include "platform/cf/internal/StringKeyIndex.h"
#include "platform/cf/internal/XMLNode.h"
#include "platform/internal/Misuse.h"
#include "platform/internal/ScopedRef.h"
#include "platform/objc/NSMutableDictionary.h"

#include <functional>

using platform::object;
using platform::releaseIfPresent;
using platform::stopOnMisuse;
using platform::cf::StringKeyIndex;
using platform::cf::XMLNode;

namespace {

// Two nulls are equal and a null differs from any object, so CFEqual is never called with a null.
bool equalOrBothNull(CFTypeRef a, CFTypeRef b) { return a == nullptr || b == nullptr ? a == b : CFEqual(a, b) != 0; }

// Reads the type through the object itself, so a non-null ref must point to a base library object.
bool isString(const void *ref) { return ref != nullptr && object(ref)->typeID() == platform::kStringTypeID; }

// Null stays null; else a copy that no one else can change.
CFStringRef copyOf(CFStringRef string) { return string == nullptr ? nullptr : CFStringCreateCopy(nullptr, string); }

// The name in call goes into the message, so each getter passes its own public name.
const XMLNode &checked(CFXMLNodeRef node, const char *call) {
    if (node == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *node;
}

// Order counts: a="1" b="2" differs from b="2" a="1". Once the orders are equal, both sides hold
// the same names, because copyAttributes puts every name of the map into the order; only the
// values are left to compare, and each lookup finds one.
bool sameAttributes(const CFXMLElementInfo &a, const CFXMLElementInfo &b) {
    if (!equalOrBothNull(a.attributeOrder, b.attributeOrder)) {
        return false;
    }
    // A null order means no attributes at all: copyAttributes sets the map and the order together
    // or leaves both null.
    if (a.attributeOrder == nullptr) {
        return true;
    }
    const StringKeyIndex aAttributes(a.attributes);
    const StringKeyIndex bAttributes(b.attributes);
    for (const auto *name : a.attributeOrder->objects()) {
        if (!CFEqual(aAttributes.find(name), bAttributes.find(name))) {
            return false;
        }
    }
    return true;
}

// The node's own copy of an element's attributes: every name once, those of
// the given order first. False when a name or value is not a string.
bool copyAttributes(const CFXMLElementInfo &given, CFXMLElementInfo &copy) {
    // The empty flag is kept even without attributes, while the reserved bytes become zero. A null
    // map and an empty map both end as null, so elements made from either compare equal.
    copy = CFXMLElementInfo{nullptr, nullptr, given.isEmpty, {}};
    if (given.attributes == nullptr || CFDictionaryGetCount(given.attributes) == 0) {
        return true;
    }
    CFMutableDictionaryRef attributes =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFMutableArrayRef order = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // Stored before any name is added, so that after a false return the caller can release the
    // partly filled map and order.
    copy.attributes = attributes;
    copy.attributeOrder = order;
    const StringKeyIndex givenAttributes(given.attributes);
    StringKeyIndex added;
    // Adds one name with its value. A name that the map lacks, or that was added before, is
    // skipped and counts as success: with the map {a, b} and the given order b, x, b, the first
    // pass adds b once and the second adds a, giving the order b, a.
    auto add = [&](const void *name) {
        const void *value = givenAttributes.find(name);
        if (value == nullptr || added.find(name) != nullptr) {
            return true;
        }
        if (!isString(name) || !isString(value)) {
            return false;
        }
        CFStringRef ownName = copyOf(static_cast<CFStringRef>(name));
        CFStringRef ownValue = copyOf(static_cast<CFStringRef>(value));
        // The lookup in added has shown that the name is new, as this call requires.
        attributes->addObjectForNewKey(const_cast<NSString *>(ownValue), const_cast<NSString *>(ownName));
        added.add(ownName, ownValue);
        CFArrayAppendValue(order, ownName);
        // The map and the order hold references of their own, so the two from copyOf are given up
        // here.
        CFRelease(ownName);
        CFRelease(ownValue);
        return true;
    };
    if (given.attributeOrder != nullptr) {
        for (const auto *name : given.attributeOrder->objects()) {
            // Checked before add, which would skip a non-string that the map lacks instead of
            // refusing it.
            if (!isString(name) || !add(name)) {
                return false;
            }
        }
    }
    // Second pass, for names the given order left out; those already added are skipped.
    for (const auto &entry : given.attributes->entries()) {
        if (!add(static_cast<const platform::CFObject *>(entry.first))) {
            return false;
        }
    }
    return true;
}

// Unlike the other two helpers, this one requires info.
CFXMLNodeRef createElement(CFStringRef name, const void *info) {
    if (name == nullptr || info == nullptr) {
        return nullptr;
    }
    CFXMLElementInfo element{};
    if (!copyAttributes(*static_cast<const CFXMLElementInfo *>(info), element)) {
        // No node owns the partial copies yet, so they must be released here.
        releaseIfPresent(element.attributes);
        releaseIfPresent(element.attributeOrder);
        return nullptr;
    }
    return new XMLNode(copyOf(name), element);
}

CFXMLNodeRef createInstruction(CFStringRef target, const void *info) {
    if (target == nullptr) {
        return nullptr;
    }
    // Without info the data string stays null and the node is still made.
    CFXMLProcessingInstructionInfo instruction{};
    if (info != nullptr) {
        instruction.dataString = copyOf(static_cast<const CFXMLProcessingInstructionInfo *>(info)->dataString);
    }
    return new XMLNode(copyOf(target), instruction);
}

CFXMLNodeRef createDocumentType(CFStringRef name, const void *info) {
    if (name == nullptr) {
        return nullptr;
    }
    CFXMLDocumentTypeInfo documentType{};
    if (info != nullptr) {
        const auto &given = *static_cast<const CFXMLDocumentTypeInfo *>(info);
        documentType = CFXMLDocumentTypeInfo{copyOf(given.systemID), copyOf(given.publicID)};
    }
    return new XMLNode(copyOf(name), documentType);
}

} // namespace

XMLNode::XMLNode(CFXMLNodeTypeCode type, CFStringRef string) : m_type(type), m_string(string) {}

XMLNode::XMLNode(CFStringRef name, const CFXMLElementInfo &element)
    : m_type(kCFXMLNodeTypeElement), m_string(name), m_element(element) {}

XMLNode::XMLNode(CFStringRef target, const CFXMLProcessingInstructionInfo &instruction)
    : m_type(kCFXMLNodeTypeProcessingInstruction), m_string(target), m_instruction(instruction) {}

XMLNode::XMLNode(CFStringRef name, const CFXMLDocumentTypeInfo &documentType)
    : m_type(kCFXMLNodeTypeDocumentType), m_string(name), m_documentType(documentType) {}

// Goes through the references of every kind of information, whatever the type; those the node does
// not use are null and are skipped.
XMLNode::~XMLNode() {
    for (CFTypeRef ref : {CFTypeRef(m_string), CFTypeRef(m_element.attributes), CFTypeRef(m_element.attributeOrder),
                          CFTypeRef(m_instruction.dataString), CFTypeRef(m_documentType.systemID),
                          CFTypeRef(m_documentType.publicID)}) {
        releaseIfPresent(ref);
    }
}

// The pointer leads into the node itself, so it is valid only as long as the node lives.
const void *XMLNode::info() const {
    switch (m_type) {
    case kCFXMLNodeTypeElement:
        return &m_element;
    case kCFXMLNodeTypeProcessingInstruction:
        return &m_instruction;
    case kCFXMLNodeTypeDocumentType:
        return &m_documentType;
    default:
        return nullptr;
    }
}

// Compares every kind of information without a switch on the type: for two nodes of the same type,
// the unused parts are null on both sides and so compare equal.
bool XMLNode::equals(const CFObject &other) const {
    const auto &node = static_cast<const XMLNode &>(other);
    return m_type == node.m_type && equalOrBothNull(m_string, node.m_string) &&
           m_element.isEmpty == node.m_element.isEmpty && sameAttributes(m_element, node.m_element) &&
           equalOrBothNull(m_instruction.dataString, node.m_instruction.dataString) &&
           equalOrBothNull(m_documentType.systemID, node.m_documentType.systemID) &&
           equalOrBothNull(m_documentType.publicID, node.m_documentType.publicID);
}

// Leaves the information out: equal nodes still hash alike, and elements that differ only in their
// attributes share a hash and are told apart by equals.
CFHashCode XMLNode::hash() const {
    return std::hash<CFXMLNodeTypeCode>{}(m_type)*31 + (m_string == nullptr ? 0 : CFHash(m_string));
}

CFTypeID CFXMLNodeGetTypeID() { return platform::kXMLNodeTypeID; }

CFXMLNodeRef CFXMLNodeCreate(CFAllocatorRef, CFXMLNodeTypeCode xmlType, CFStringRef dataString,
                             const void *additionalInfoPtr, CFIndex) {
    switch (xmlType) {
    case kCFXMLNodeTypeDocument:
        // A dataString given for a document is ignored.
        return new XMLNode(xmlType, CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8));
    case kCFXMLNodeTypeElement:
        return createElement(dataString, additionalInfoPtr);
    case kCFXMLNodeTypeProcessingInstruction:
        return createInstruction(dataString, additionalInfoPtr);
    case kCFXMLNodeTypeDocumentType:
        return createDocumentType(dataString, additionalInfoPtr);
    case kCFXMLNodeTypeComment:
    case kCFXMLNodeTypeText:
    case kCFXMLNodeTypeCDATASection:
    case kCFXMLNodeTypeWhitespace:
        return new XMLNode(xmlType, dataString != nullptr
                                        ? copyOf(dataString)
                                        : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8));
    default:
        return nullptr;
    }
}

CFXMLNodeTypeCode CFXMLNodeGetTypeCode(CFXMLNodeRef node) { return checked(node, "CFXMLNodeGetTypeCode").type(); }

CFStringRef CFXMLNodeGetString(CFXMLNodeRef node) { return checked(node, "CFXMLNodeGetString").string(); }

const void *CFXMLNodeGetInfoPtr(CFXMLNodeRef node) { return checked(node, "CFXMLNodeGetInfoPtr").info(); }
