// The base library's XML nodes: immutable values that say what one position
// of an XML tree holds.
//
// A node has a type code, a string whose meaning follows from the type and,
// for some types, information of its own:
//   document (1)                 the empty text; no information
//   element (2)                  the element name; CFXMLElementInfo
//   processing instruction (4)   the target; CFXMLProcessingInstructionInfo
//   comment (5), text (6), CDATA section (7), whitespace (12)
//                                the text itself; no information
//   document type (11)           the document type's name; CFXMLDocumentTypeInfo
// Nodes of the other codes are not made by the stand-in.
//
// CFXMLNodeCreate copies the information it is given: the node keeps its
// own copies of the attribute names and values and of the strings, so the
// caller may change or drop its own at once. An element's attribute order
// names every attribute once: the names of the given order that the map
// holds, then those the map holds beyond them. Nodes never change and may be
// read from any thread. CFEqual compares type, string and information.
#pragma once

#include "platform/cf/CFArray.h"
#include "platform/cf/CFBase.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFString.h"

namespace platform::cf {
class XMLNode;
}

typedef const platform::cf::XMLNode *CFXMLNodeRef;

typedef SInt32 CFXMLNodeTypeCode;

enum : CFXMLNodeTypeCode {
    kCFXMLNodeTypeDocument = 1,
    kCFXMLNodeTypeElement = 2,
    kCFXMLNodeTypeAttribute = 3,
    kCFXMLNodeTypeProcessingInstruction = 4,
    kCFXMLNodeTypeComment = 5,
    kCFXMLNodeTypeText = 6,
    kCFXMLNodeTypeCDATASection = 7,
    kCFXMLNodeTypeDocumentFragment = 8,
    kCFXMLNodeTypeEntity = 9,
    kCFXMLNodeTypeEntityReference = 10,
    kCFXMLNodeTypeDocumentType = 11,
    kCFXMLNodeTypeWhitespace = 12,
    kCFXMLNodeTypeNotation = 13,
    kCFXMLNodeTypeElementTypeDeclaration = 14,
    kCFXMLNodeTypeAttributeListDeclaration = 15,
};

enum : CFIndex { kCFXMLNodeCurrentVersion = 1 };

struct CFXMLElementInfo {
    CFDictionaryRef attributes; // attribute name to value, both strings; may be null
    CFArrayRef attributeOrder;  // the attribute names in their order; may be null
    Boolean isEmpty;            // written in the empty form <a/> while it has no children
    char reserved[3];
};

struct CFXMLProcessingInstructionInfo {
    CFStringRef dataString; // what follows the target; may be null
};

struct CFXMLDocumentTypeInfo {
    CFStringRef systemID; // may be null
    CFStringRef publicID; // may be null; written only with a system identifier
};

CFTypeID CFXMLNodeGetTypeID();
// A new node, or null for a type code the stand-in does not make, a missing
// element name, target or document type name, missing element information,
// or attribute names and values that are not strings. A null string makes
// the empty text of a comment, text, CDATA section or whitespace node. The
// version is accepted as given.
CFXMLNodeRef CFXMLNodeCreate(CFAllocatorRef allocator, CFXMLNodeTypeCode xmlType, CFStringRef dataString,
                             const void *additionalInfoPtr, CFIndex version);
CFXMLNodeTypeCode CFXMLNodeGetTypeCode(CFXMLNodeRef node);
// The node keeps its reference; null for a node without a string.
CFStringRef CFXMLNodeGetString(CFXMLNodeRef node);
// The node's own information (a CFXMLElementInfo, CFXMLProcessingInstructionInfo
// or CFXMLDocumentTypeInfo as the type says), or null for a type without.
const void *CFXMLNodeGetInfoPtr(CFXMLNodeRef node);
