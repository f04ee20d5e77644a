/*
 * Joins the public tree calls to the XML reader and writer, which do the parsing and the output;
 * the other two calls wrap a node in a new tree and give back the node a tree holds. A null data,
 * tree or node stops the process before it is dereferenced.
 */
#include "platform/cf/CFXMLTree.h"

#include "platform/cf/internal/Data.h"
#include "platform/cf/internal/XMLNode.h"
#include "platform/cf/internal/XMLReader.h"
#include "platform/cf/internal/XMLWriter.h"
#include "platform/internal/Misuse.h"

using platform::stopOnMisuse;

CFXMLTreeRef CFXMLTreeCreateFromData(CFAllocatorRef, CFDataRef xmlData, CFURLRef, CFOptionFlags parseOptions, CFIndex) {
    if (xmlData == nullptr) {
        stopOnMisuse("CFXMLTreeCreateFromData", "called with NULL");
    }
    // Only the bit of value 8 is tested: options 9 drop whitespace nodes, options 1 keep them.
    const bool keepWhitespace = (parseOptions & kCFXMLParserSkipWhitespace) == 0;
    return platform::cf::readXMLTree(xmlData->bytes(), keepWhitespace);
}

CFDataRef CFXMLTreeCreateXMLData(CFAllocatorRef, CFXMLTreeRef xmlTree) {
    if (xmlTree == nullptr) {
        stopOnMisuse("CFXMLTreeCreateXMLData", "called with NULL");
    }
    auto text = platform::cf::writeXMLTree(*xmlTree);
    // No text means the tree could not be written, which becomes null.
    return text ? new platform::cf::Data(std::move(*text)) : nullptr;
}

CFXMLTreeRef CFXMLTreeCreateWithNode(CFAllocatorRef, CFXMLNodeRef node) {
    if (node == nullptr) {
        stopOnMisuse("CFXMLTreeCreateWithNode", "called with NULL");
    }
    return new platform::cf::Tree(*node);
}

CFXMLNodeRef CFXMLTreeGetNode(CFXMLTreeRef xmlTree) {
    if (xmlTree == nullptr) {
        stopOnMisuse("CFXMLTreeGetNode", "called with NULL");
    }
    return &xmlTree->node();
}
