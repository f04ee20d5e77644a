#include "platform/cf/internal/XMLWriter.h"

#include "platform/cf/internal/StringKeyIndex.h"
#include "platform/cf/internal/XMLNode.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace platform::cf {

namespace {

// Whether XML text can carry every character of the UTF-8 text: no control
// character but tab and line breaks, no U+FFFE or U+FFFF (EF BF BE, EF BF BF).
bool holdsOnlyXMLCharacters(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return false;
        }
        if (byte == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
            return false;
        }
    }
    return true;
}

class Writer {
  public:
    explicit Writer(std::string &out) : m_out(out) {}

    // Everything a node writes before its children; false when a string has
    // no UTF-8 form.
    bool open(const Tree &tree);
    // Everything it writes after them.
    void close(const Tree &tree);

  private:
    static bool writesEmptyForm(const Tree &tree) { return tree.node().element().isEmpty && tree.children().empty(); }
    // Appends the string's UTF-8 form, each byte for which escape gives a
    // replacement replaced; false when it has none or holds what XML cannot
    // carry.
    template <class Escape> bool put(CFStringRef string, Escape escape);
    bool put(CFStringRef string) {
        return put(string, [](char) { return std::string_view(); });
    }
    bool putText(CFStringRef string);
    bool putAttributes(const CFXMLElementInfo &element);
    bool putDocumentType(const XMLNode &node);

    std::string &m_out;
};

template <class Escape> bool Writer::put(CFStringRef string, Escape escape) {
    const char *utf8 = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    if (utf8 == nullptr || !holdsOnlyXMLCharacters(std::string_view(utf8, string->utf8Length()))) {
        return false;
    }
    const char *run = utf8;
    const char *c = utf8;
    for (; *c != '\0'; ++c) {
        const std::string_view replacement = escape(*c);
        if (!replacement.empty()) {
            m_out.append(run, static_cast<size_t>(c - run));
            m_out += replacement;
            run = c + 1;
        }
    }
    m_out.append(run, static_cast<size_t>(c - run));
    return true;
}

// A carriage return is written as a reference, since the parser reads a
// literal one as a line feed.
bool Writer::putText(CFStringRef string) {
    return put(string, [](char c) -> std::string_view {
        switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '\r':
            return "&#13;";
        default:
            return {};
        }
    });
}

// Tabs and line breaks are written as references, since the parser reads
// literal ones in an attribute value as blanks.
bool Writer::putAttributes(const CFXMLElementInfo &element) {
    if (element.attributeOrder == nullptr) {
        return true;
    }
    const StringKeyIndex attributes(element.attributes);
    for (const auto *name : element.attributeOrder->objects()) {
        m_out += ' ';
        if (!put(static_cast<CFStringRef>(static_cast<const void *>(name)))) {
            return false;
        }
        m_out += "=\"";
        const auto *value = static_cast<CFStringRef>(attributes.find(name));
        const bool written = put(value, [](char c) -> std::string_view {
            switch (c) {
            case '&':
                return "&amp;";
            case '<':
                return "&lt;";
            case '"':
                return "&quot;";
            case '\t':
                return "&#9;";
            case '\n':
                return "&#10;";
            case '\r':
                return "&#13;";
            default:
                return {};
            }
        });
        if (!written) {
            return false;
        }
        m_out += '"';
    }
    return true;
}

bool Writer::putDocumentType(const XMLNode &node) {
    m_out += "<!DOCTYPE ";
    if (!put(node.string())) {
        return false;
    }
    const auto &ids = node.documentType();
    if (ids.systemID != nullptr) {
        if (ids.publicID != nullptr) {
            m_out += " PUBLIC \"";
            if (!put(ids.publicID)) {
                return false;
            }
            m_out += '"';
        } else {
            m_out += " SYSTEM";
        }
        const char *utf8 = CFStringGetCStringPtr(ids.systemID, kCFStringEncodingUTF8);
        // A system literal cannot escape its quote: take the one it lacks.
        const char quote = utf8 != nullptr && std::strchr(utf8, '"') != nullptr ? '\'' : '"';
        m_out += ' ';
        m_out += quote;
        if (!put(ids.systemID)) {
            return false;
        }
        m_out += quote;
    }
    m_out += '>';
    return true;
}

bool Writer::open(const Tree &tree) {
    const XMLNode &node = tree.node();
    switch (node.type()) {
    case kCFXMLNodeTypeElement:
        m_out += '<';
        if (!put(node.string()) || !putAttributes(node.element())) {
            return false;
        }
        m_out += writesEmptyForm(tree) ? "/>" : ">";
        return true;
    case kCFXMLNodeTypeText:
    case kCFXMLNodeTypeWhitespace:
        return putText(node.string());
    case kCFXMLNodeTypeCDATASection:
        m_out += "<![CDATA[";
        if (!put(node.string())) {
            return false;
        }
        m_out += "]]>";
        return true;
    case kCFXMLNodeTypeComment:
        m_out += "<!--";
        if (!put(node.string())) {
            return false;
        }
        m_out += "-->";
        return true;
    case kCFXMLNodeTypeProcessingInstruction: {
        m_out += "<?";
        if (!put(node.string())) {
            return false;
        }
        CFStringRef data = node.instruction().dataString;
        if (data != nullptr && CFStringGetLength(data) > 0) {
            m_out += ' ';
            if (!put(data)) {
                return false;
            }
        }
        m_out += "?>";
        return true;
    }
    case kCFXMLNodeTypeDocumentType:
        return putDocumentType(node);
    default:
        return true;
    }
}

void Writer::close(const Tree &tree) {
    if (tree.node().type() == kCFXMLNodeTypeElement && !writesEmptyForm(tree)) {
        m_out += "</";
        // The name was written once already, so it has its UTF-8 form.
        put(tree.node().string());
        m_out += '>';
    }
}

} // namespace

std::optional<std::string> writeXMLTree(const Tree &tree) {
    std::string out;
    Writer writer(out);
    // An explicit stack of (position, next child), so that depth costs no
    // call stack.
    std::vector<std::pair<const Tree *, size_t>> stack;
    if (!writer.open(tree)) {
        return std::nullopt;
    }
    stack.emplace_back(&tree, 0);
    while (!stack.empty()) {
        auto &[position, next] = stack.back();
        if (next == position->children().size()) {
            writer.close(*position);
            stack.pop_back();
            continue;
        }
        const Tree *child = position->children()[next++];
        if (!writer.open(*child)) {
            return std::nullopt;
        }
        stack.emplace_back(child, 0);
    }
    return out;
}

} // namespace platform::cf
