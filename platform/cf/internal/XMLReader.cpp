#include "platform/cf/internal/XMLReader.h"

#include "platform/cf/CFXMLTree.h"
#include "platform/cf/internal/XMLNode.h"
#include "platform/internal/ObjectArena.h"
#include "platform/internal/ScopedRef.h"
#include "platform/internal/TextEncoding.h"

#include <expat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace platform::cf {

namespace {

CFStringRef newString(std::string_view utf8) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(utf8.data()),
                                   static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

// Whether a name holds none of U+00AA, U+00B5 and U+00BA, which expat takes
// as name characters in ISO-8859-1 text but not in UTF-8 or UTF-16: a tree
// with such a name could not be written out and read back.
bool isPortableName(std::string_view utf8) {
    for (const char *c : {"\xc2\xaa", "\xc2\xb5", "\xc2\xba"}) {
        if (utf8.find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool isWhitespaceOnly(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Builds the tree from expat's events. Every handler does nothing once the
// build has failed, since expat may report a few events after being stopped.
class TreeBuilder {
  public:
    explicit TreeBuilder(bool keepWhitespace);
    TreeBuilder(const TreeBuilder &) = delete;
    TreeBuilder &operator=(const TreeBuilder &) = delete;
    ~TreeBuilder();

    Tree *build(std::string_view text);

  private:
    static TreeBuilder &from(void *userData) { return *static_cast<TreeBuilder *>(userData); }
    void installHandlers();

    void startElement(const XML_Char *name, const XML_Char **attributes);
    void endElement();
    void characterData(std::string_view text);
    void startCDATA();
    void endCDATA();
    void comment(const XML_Char *text);
    void processingInstruction(const XML_Char *target, const XML_Char *data);
    void xmlDeclaration(const XML_Char *version, const XML_Char *encoding, int standalone);
    void startDocumentType(const XML_Char *name, const XML_Char *systemID, const XML_Char *publicID);

    // Adds the position (whose reference passes to the tree) below the
    // current one; stops the build for none.
    Tree *append(Tree *tree);
    // Adds a position holding the node, whose reference passes to the tree.
    void append(XMLNode *node);
    // Adds a position holding the UTF-8 text; stops the build when it is not
    // UTF-8.
    void appendText(CFXMLNodeTypeCode type, std::string_view utf8);
    // A new string of the text; stops the build when it is not UTF-8.
    CFStringRef text(std::string_view utf8);
    // Whether the bytes are UTF-8; stops the build when not.
    bool checkUTF8(std::string_view utf8);
    // Whether the name could be read back from UTF-8; stops the build when not.
    bool checkName(std::string_view utf8);
    // A new string of the name, checked.
    CFStringRef nameString(const XML_Char *utf8);
    void flushText();
    void fail();

    XML_Parser m_parser;
    bool m_keepWhitespace;
    bool m_failed = false;
    bool m_inCDATA = false;
    bool m_inDocumentType = false;
    Tree *m_document = nullptr;
    std::vector<Tree *> m_open; // the document, then each open element
    std::string m_text;         // character data not yet in a node
    // The attributes of the element being started, names and values.
    std::vector<std::pair<std::string_view, std::string_view>> m_attributes;
};

TreeBuilder::TreeBuilder(bool keepWhitespace) : m_parser(XML_ParserCreate(nullptr)), m_keepWhitespace(keepWhitespace) {}

TreeBuilder::~TreeBuilder() {
    if (m_parser != nullptr) {
        XML_ParserFree(m_parser);
    }
    if (m_document != nullptr) {
        m_document->release();
    }
}

Tree *TreeBuilder::build(std::string_view text) {
    if (m_parser == nullptr) {
        return nullptr;
    }
    installHandlers();
    m_document = Tree::newDocument();
    m_open.push_back(m_document);
    // Handed over in slices, the text is not copied whole into expat's buffer.
    constexpr size_t kSlice = 256 * 1024;
    do {
        const size_t slice = std::min(text.size(), kSlice);
        const bool last = slice == text.size();
        if (XML_Parse(m_parser, text.data(), static_cast<int>(slice), last) != XML_STATUS_OK || m_failed) {
            return nullptr;
        }
        text.remove_prefix(slice);
    } while (!text.empty());
    return std::exchange(m_document, nullptr);
}

void TreeBuilder::installHandlers() {
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(
        m_parser,
        [](void *self, const XML_Char *name, const XML_Char **attributes) {
            from(self).startElement(name, attributes);
        },
        [](void *self, const XML_Char *) { from(self).endElement(); });
    XML_SetCharacterDataHandler(m_parser, [](void *self, const XML_Char *text, int length) {
        from(self).characterData(std::string_view(text, static_cast<size_t>(length)));
    });
    XML_SetCdataSectionHandler(
        m_parser, [](void *self) { from(self).startCDATA(); }, [](void *self) { from(self).endCDATA(); });
    XML_SetCommentHandler(m_parser, [](void *self, const XML_Char *text) { from(self).comment(text); });
    XML_SetProcessingInstructionHandler(m_parser, [](void *self, const XML_Char *target, const XML_Char *data) {
        from(self).processingInstruction(target, data);
    });
    XML_SetXmlDeclHandler(m_parser, [](void *self, const XML_Char *version, const XML_Char *encoding, int standalone) {
        from(self).xmlDeclaration(version, encoding, standalone);
    });
    XML_SetDoctypeDeclHandler(
        m_parser,
        [](void *self, const XML_Char *name, const XML_Char *systemID, const XML_Char *publicID, int) {
            from(self).startDocumentType(name, systemID, publicID);
        },
        [](void *self) { from(self).m_inDocumentType = false; });
    // An entity the parser cannot resolve would silently vanish from the
    // text; an external one would have to be loaded. Both refuse the text.
    XML_SetSkippedEntityHandler(m_parser, [](void *self, const XML_Char *, int) { from(self).fail(); });
    XML_SetExternalEntityRefHandler(m_parser, [](XML_Parser, const XML_Char *, const XML_Char *, const XML_Char *,
                                                 const XML_Char *) { return int(XML_STATUS_ERROR); });
}

void TreeBuilder::startElement(const XML_Char *name, const XML_Char **attributes) {
    if (m_failed) {
        return;
    }
    flushText();
    if (m_open.size() > kCFXMLParserMaximumDepth) {
        fail();
        return;
    }
    m_attributes.clear();
    for (const XML_Char **pair = attributes; pair[0] != nullptr; pair += 2) {
        const std::string_view attributeName(pair[0]);
        const std::string_view value(pair[1]);
        if (!checkName(attributeName) || !checkUTF8(value)) {
            return;
        }
        m_attributes.emplace_back(attributeName, value);
    }
    const std::string_view elementName(name);
    if (!checkName(elementName)) {
        return;
    }
    if (Tree *element = append(Tree::newElement(elementName, m_attributes))) {
        m_open.push_back(element);
    }
}

void TreeBuilder::endElement() {
    if (m_failed) {
        return;
    }
    flushText();
    // expat counts no bytes for the end of an element written <a/>.
    if (XML_GetCurrentByteCount(m_parser) == 0 && m_open.back()->firstChild() == nullptr) {
        m_open.back()->setEmpty();
    }
    m_open.pop_back();
}

void TreeBuilder::characterData(std::string_view text) {
    if (!m_failed) {
        m_text.append(text);
    }
}

void TreeBuilder::startCDATA() {
    if (!m_failed) {
        flushText();
        m_inCDATA = true;
    }
}

void TreeBuilder::endCDATA() {
    if (m_failed) {
        return;
    }
    m_inCDATA = false;
    appendText(kCFXMLNodeTypeCDATASection, m_text);
    m_text.clear();
}

void TreeBuilder::comment(const XML_Char *contents) {
    // Comments and instructions of the internal subset are not kept with it.
    if (m_failed || m_inDocumentType) {
        return;
    }
    flushText();
    appendText(kCFXMLNodeTypeComment, contents);
}

void TreeBuilder::processingInstruction(const XML_Char *target, const XML_Char *data) {
    if (m_failed || m_inDocumentType) {
        return;
    }
    flushText();
    CFStringRef targetString = nameString(target);
    CFStringRef dataString = text(data);
    if (m_failed) {
        releaseIfPresent(targetString);
        releaseIfPresent(dataString);
        return;
    }
    append(new XMLNode(targetString, CFXMLProcessingInstructionInfo{dataString}));
}

void TreeBuilder::xmlDeclaration(const XML_Char *version, const XML_Char *encoding, int standalone) {
    // Without a version it is the text declaration of an external entity,
    // which is never read.
    if (m_failed || version == nullptr) {
        return;
    }
    std::string data = std::string("version=\"") + version + "\"";
    if (encoding != nullptr) {
        data += " encoding=\"UTF-8\"";
    }
    if (standalone != -1) {
        data += standalone == 1 ? " standalone=\"yes\"" : " standalone=\"no\"";
    }
    processingInstruction("xml", data.c_str());
}

void TreeBuilder::startDocumentType(const XML_Char *name, const XML_Char *systemID, const XML_Char *publicID) {
    if (m_failed) {
        return;
    }
    CFStringRef typeName = nameString(name);
    CFXMLDocumentTypeInfo documentType{systemID != nullptr ? text(systemID) : nullptr,
                                       publicID != nullptr ? text(publicID) : nullptr};
    if (m_failed) {
        for (CFTypeRef ref :
             {CFTypeRef(typeName), CFTypeRef(documentType.systemID), CFTypeRef(documentType.publicID)}) {
            releaseIfPresent(ref);
        }
        return;
    }
    append(new XMLNode(typeName, documentType));
    m_inDocumentType = true;
}

Tree *TreeBuilder::append(Tree *tree) {
    if (tree == nullptr) {
        fail();
        return nullptr;
    }
    m_open.back()->appendChild(*tree);
    return tree;
}

void TreeBuilder::append(XMLNode *node) {
    append(new Tree(*node));
    node->release();
}

void TreeBuilder::appendText(CFXMLNodeTypeCode type, std::string_view utf8) {
    if (checkUTF8(utf8)) {
        append(Tree::newText(type, utf8));
    }
}

CFStringRef TreeBuilder::text(std::string_view utf8) {
    CFStringRef string = newString(utf8);
    if (string == nullptr) {
        fail();
    }
    return string;
}

bool TreeBuilder::checkUTF8(std::string_view utf8) {
    if (!utf8UnitCount(utf8)) {
        fail();
        return false;
    }
    return true;
}

bool TreeBuilder::checkName(std::string_view utf8) {
    // An ASCII name is UTF-8 and holds none of the characters in question.
    if (!isASCII(utf8) && (!isPortableName(utf8) || !utf8UnitCount(utf8))) {
        fail();
        return false;
    }
    return true;
}

CFStringRef TreeBuilder::nameString(const XML_Char *utf8) { return checkName(utf8) ? text(utf8) : nullptr; }

void TreeBuilder::flushText() {
    if (m_text.empty() || m_inCDATA) {
        return;
    }
    const bool whitespace = isWhitespaceOnly(m_text);
    if (!whitespace || m_keepWhitespace) {
        appendText(whitespace ? kCFXMLNodeTypeWhitespace : kCFXMLNodeTypeText, m_text);
    }
    m_text.clear();
}

void TreeBuilder::fail() {
    if (!m_failed) {
        m_failed = true;
        XML_StopParser(m_parser, XML_FALSE);
    }
}

} // namespace

// The tree's positions, with their text and attributes, and its names live
// in chunks of their own.
Tree *readXMLTree(std::string_view text, bool keepWhitespace) {
    const ObjectArena arena;
    return TreeBuilder(keepWhitespace).build(text);
}

} // namespace platform::cf
