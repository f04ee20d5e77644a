/*
 * Prints a node during a walk that CXMLService::walk drives. The walk sets m_nodeType and m_depth
 * before it calls atNode, and visits the children afterwards, so parents appear above their
 * children. atNode returns true on every path, which lets the walk go on to the end.
 */
#include "tessik/xml/DumpTree.h"

#include "tessik/base/CSTR.h"
#include "tessik/xml/CXMLService.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The position in the array is the platform's node type code, for example 2 for "Element", so the
// order must not change. Codes outside 0 to 15 read as "Unknown".
const char *typeName(int32_t type) {
    static const char *const names[] = {"Unknown",
                                        "Document",
                                        "Element",
                                        "Attribute",
                                        "ProcessingInstruction",
                                        "Comment",
                                        "Text",
                                        "CDATASection",
                                        "DocumentFragment",
                                        "Entity",
                                        "EntityReference",
                                        "DocumentType",
                                        "Whitespace",
                                        "Notation",
                                        "ElementTypeDeclaration",
                                        "AttributeListDeclaration"};
    return type >= 0 && type < int32_t(std::size(names)) ? names[type] : names[0];
}

} // namespace

void DumpTree::OutputTabs(int count) {
    static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t";
    static const int maxTab = 12;
    // The clamp keeps the write within the 12 tabs of the array and stops a negative count from
    // turning into a huge size_t.
    std::fwrite(tabs, 1, static_cast<size_t>(std::clamp(count, 0, maxTab)), stdout);
}

bool DumpTree::atNode(const tessik::CXMLService &node) {
    const int children = node.getChildCount();
    OutputTabs(m_depth);
    // The reference stays in a local so that the character pointer remains valid for the printf
    // calls below.
    const tessik::CStringRef name = node.copyXMLNodeName();
    if (children == 0) {
        std::printf("<%s> (type = %s)\n", name->getCharPtr(), typeName(m_nodeType));
    } else {
        std::printf("<%s> (type = %s): %d %s\n", name->getCharPtr(), typeName(m_nodeType), children,
                    children == 1 ? "child" : "children");
    }
    const auto *info = static_cast<const CFXMLElementInfo *>(node.getNodeInfo());
    // The type is tested before info->attributes is read, because only an element's info has that
    // layout; the cast above does not touch the memory.
    if (m_nodeType != kCFXMLNodeTypeElement || info == nullptr || info->attributes == nullptr) {
        return true;
    }
    const CFIndex count = CFDictionaryGetCount(info->attributes);
    std::vector<const void *> names(static_cast<size_t>(count));
    std::vector<const void *> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(info->attributes, names.data(), values.data());
    for (size_t index = 0; index < names.size(); ++index) {
        OutputTabs(m_depth + 1);
        std::printf("%s = '%s'\n", tessik::CSTR(static_cast<CFStringRef>(names[index]))->getCharPtr(),
                    tessik::CSTR(static_cast<CFStringRef>(values[index]))->getCharPtr());
    }
    return true;
}
