// The base library's XML trees: trees (platform/cf/CFTree.h) whose every
// position holds an XML node (platform/cf/CFXMLNode.h), with the parser
// that makes them from text and the writer that turns them back into text.
//
// Parsing (expat) makes a tree whose root is a document node. Its children
// are the top-level nodes: the XML declaration, kept as a processing
// instruction "xml" (its encoding named as UTF-8, since the tree holds
// decoded text and the writer writes UTF-8), the document type (its name and
// external identifiers; the internal subset is not kept), comments,
// processing instructions and the root element. Character data is coalesced
// into one text node between markup; predefined entities, character
// references and internal entities are replaced. Text that holds only
// white space becomes a whitespace node, or is dropped with the option
// kCFXMLParserSkipWhitespace; other option bits are accepted and ignored.
// The parser loads no external entity and refuses a document that refers
// to one or to an entity it cannot resolve; it keeps expat's protection
// against entity amplification and refuses elements nested deeper than
// kCFXMLParserMaximumDepth, and names holding U+00AA, U+00B5 or U+00BA
// (which expat reads as name characters only in ISO-8859-1 text, so such a
// tree could not be read back). Any failure gives null.
//
// Writing adds nothing: no declaration, no line breaks. An element with the
// empty flag and no children is written <a/>, any other <a>...</a>;
// attributes in their order as a="v". Text escapes & < > (and a carriage
// return as &#13;), attribute values & < " (and tab, line feed and carriage
// return as character references), so what is written parses back into an
// equal tree; CDATA sections and comments are written as they are. Children
// of a node that cannot hold any in XML text follow it. The text is UTF-8:
// a string without a UTF-8 form, or holding a character XML text cannot
// carry (a control character other than tab and line breaks, U+FFFE,
// U+FFFF), makes the writer give null.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFTree.h"
#include "platform/cf/CFURLObject.h"
#include "platform/cf/CFXMLNode.h"

typedef CFTreeRef CFXMLTreeRef;

enum : CFOptionFlags {
    kCFXMLParserNoOptions = 0,
    kCFXMLParserSkipWhitespace = 8,
};

enum : int { kCFXMLParserMaximumDepth = 10000 };

// A new tree of the text in xmlData, or null when it is not well-formed XML
// or is refused (see above). dataSource names where the text came from; it
// is not read.
CFXMLTreeRef CFXMLTreeCreateFromData(CFAllocatorRef allocator, CFDataRef xmlData, CFURLRef dataSource,
                                     CFOptionFlags parseOptions, CFIndex versionOfNodes);
// New data holding the XML text of the position and everything below it.
CFDataRef CFXMLTreeCreateXMLData(CFAllocatorRef allocator, CFXMLTreeRef xmlTree);
// A new one-position tree holding its own reference to node.
CFXMLTreeRef CFXMLTreeCreateWithNode(CFAllocatorRef allocator, CFXMLNodeRef node);
// The tree keeps its reference.
CFXMLNodeRef CFXMLTreeGetNode(CFXMLTreeRef xmlTree);
