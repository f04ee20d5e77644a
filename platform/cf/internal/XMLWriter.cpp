#include "platform/cf/internal/XMLWriter.h"

#include "platform/cf/internal/StringKeyIndex.h"
#include "platform/cf/internal/XMLNode.h"

#include <array>
#include <cstring>
#include <string_view>

namespace platform::cf {

namespace {

// How a string is written: as it stands, as text, or as an attribute value.
enum class Escaping { kNone, kText, kAttribute };

// A carriage return is written as a reference in text, since the parser reads
// a literal one as a line feed; tabs and line breaks likewise in attribute
// values, where the parser reads literal ones as blanks.
std::string_view replacementOf(Escaping escaping, unsigned char byte) {
    switch (byte) {
    case '&':
        return escaping == Escaping::kNone ? "" : "&amp;";
    case '<':
        return escaping == Escaping::kNone ? "" : "&lt;";
    case '>':
        return escaping == Escaping::kText ? "&gt;" : "";
    case '"':
        return escaping == Escaping::kAttribute ? "&quot;" : "";
    case '\t':
        return escaping == Escaping::kAttribute ? "&#9;" : "";
    case '\n':
        return escaping == Escaping::kAttribute ? "&#10;" : "";
    case '\r':
        return escaping == Escaping::kNone ? "" : "&#13;";
    default:
        return "";
    }
}

// The bytes the writer looks at: those it replaces, control characters
// (which XML cannot carry, but for tab and line breaks) and 0xEF, the lead
// byte of U+FFFE and U+FFFF (EF BF BE, EF BF BF), which it cannot carry
// either.
constexpr std::array<bool, 256> specialBytes(Escaping escaping) {
    std::array<bool, 256> special{};
    for (unsigned byte = 0; byte < 0x20; ++byte) {
        special[byte] = true;
    }
    special[0xEF] = true;
    if (escaping != Escaping::kNone) {
        for (unsigned char byte : {'&', '<', '>', '"'}) {
            special[byte] = true;
        }
    }
    return special;
}

class Writer {
  public:
    explicit Writer(std::string &out) : m_out(out) {}

    // Everything a position writes before its children; false when a string
    // has no UTF-8 form or holds what XML cannot carry.
    bool open(const Tree &tree);
    // Everything it writes after them.
    void close(const Tree &tree);

  private:
    static bool writesEmptyForm(const Tree &tree) { return tree.isEmptyElement() && tree.firstChild() == nullptr; }
    // Appends the UTF-8 text escaped as asked; false when it holds what XML
    // cannot carry.
    template <Escaping escaping> bool put(std::string_view utf8);
    template <Escaping escaping> bool put(const std::optional<std::string_view> &utf8) {
        return utf8 && put<escaping>(*utf8);
    }
    template <Escaping escaping> bool put(CFStringRef string);
    bool putAttribute(std::string_view name, std::string_view value);
    bool putAttributes(const Tree &tree);
    bool putDocumentType(const XMLNode &node);

    std::string &m_out;
};

template <Escaping escaping> bool Writer::put(std::string_view utf8) {
    static constexpr std::array<bool, 256> kSpecial = specialBytes(escaping);
    const char *run = utf8.data();
    const char *end = run + utf8.size();
    for (const char *c = run; c != end; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (!kSpecial[byte]) {
            continue;
        }
        if (byte == 0xEF) {
            if (end - c > 2 && static_cast<unsigned char>(c[1]) == 0xBF &&
                (static_cast<unsigned char>(c[2]) & 0xFE) == 0xBE) {
                return false;
            }
            continue;
        }
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return false;
        }
        const std::string_view replacement = replacementOf(escaping, byte);
        if (!replacement.empty()) {
            m_out.append(run, static_cast<size_t>(c - run));
            m_out += replacement;
            run = c + 1;
        }
    }
    m_out.append(run, static_cast<size_t>(end - run));
    return true;
}

template <Escaping escaping> bool Writer::put(CFStringRef string) {
    const char *utf8 = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    return utf8 != nullptr && put<escaping>(std::string_view(utf8, string->utf8Length()));
}

bool Writer::putAttribute(std::string_view name, std::string_view value) {
    m_out += ' ';
    if (!put<Escaping::kNone>(name)) {
        return false;
    }
    m_out += "=\"";
    if (!put<Escaping::kAttribute>(value)) {
        return false;
    }
    m_out += '"';
    return true;
}

bool Writer::putAttributes(const Tree &tree) {
    if (tree.isParsed()) {
        return tree.visitParsedAttributes(
            [this](std::string_view name, std::string_view value) { return putAttribute(name, value); });
    }
    const CFXMLElementInfo &element = tree.node().element();
    if (element.attributeOrder == nullptr) {
        return true;
    }
    const StringKeyIndex attributes(element.attributes);
    for (const auto *name : element.attributeOrder->objects()) {
        const auto *nameString = static_cast<CFStringRef>(static_cast<const void *>(name));
        const auto *value = static_cast<CFStringRef>(attributes.find(name));
        const char *nameUTF8 = CFStringGetCStringPtr(nameString, kCFStringEncodingUTF8);
        const char *valueUTF8 = CFStringGetCStringPtr(value, kCFStringEncodingUTF8);
        if (nameUTF8 == nullptr || valueUTF8 == nullptr ||
            !putAttribute(std::string_view(nameUTF8, nameString->utf8Length()),
                          std::string_view(valueUTF8, value->utf8Length()))) {
            return false;
        }
    }
    return true;
}

bool Writer::putDocumentType(const XMLNode &node) {
    m_out += "<!DOCTYPE ";
    if (!put<Escaping::kNone>(node.string())) {
        return false;
    }
    const auto &ids = node.documentType();
    if (ids.systemID != nullptr) {
        if (ids.publicID != nullptr) {
            m_out += " PUBLIC \"";
            if (!put<Escaping::kNone>(ids.publicID)) {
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
        if (!put<Escaping::kNone>(ids.systemID)) {
            return false;
        }
        m_out += quote;
    }
    m_out += '>';
    return true;
}

bool Writer::open(const Tree &tree) {
    switch (tree.type()) {
    case kCFXMLNodeTypeElement:
        m_out += '<';
        if (!put<Escaping::kNone>(tree.stringUTF8()) || !putAttributes(tree)) {
            return false;
        }
        m_out += writesEmptyForm(tree) ? "/>" : ">";
        return true;
    case kCFXMLNodeTypeText:
    case kCFXMLNodeTypeWhitespace:
        return put<Escaping::kText>(tree.stringUTF8());
    case kCFXMLNodeTypeCDATASection:
        m_out += "<![CDATA[";
        if (!put<Escaping::kNone>(tree.stringUTF8())) {
            return false;
        }
        m_out += "]]>";
        return true;
    case kCFXMLNodeTypeComment:
        m_out += "<!--";
        if (!put<Escaping::kNone>(tree.stringUTF8())) {
            return false;
        }
        m_out += "-->";
        return true;
    case kCFXMLNodeTypeProcessingInstruction: {
        m_out += "<?";
        if (!put<Escaping::kNone>(tree.stringUTF8())) {
            return false;
        }
        CFStringRef data = tree.node().instruction().dataString;
        if (data != nullptr && CFStringGetLength(data) > 0) {
            m_out += ' ';
            if (!put<Escaping::kNone>(data)) {
                return false;
            }
        }
        m_out += "?>";
        return true;
    }
    case kCFXMLNodeTypeDocumentType:
        return putDocumentType(tree.node());
    default:
        return true;
    }
}

void Writer::close(const Tree &tree) {
    if (tree.type() == kCFXMLNodeTypeElement && !writesEmptyForm(tree)) {
        m_out += "</";
        // The name was written once already, so it has its UTF-8 form.
        put<Escaping::kNone>(tree.stringUTF8());
        m_out += '>';
    }
}

} // namespace

std::optional<std::string> writeXMLTree(const Tree &tree) {
    std::string out;
    Writer writer(out);
    // Down to the first child, else on to the next sibling, else up: depth
    // costs no call stack.
    if (!writer.open(tree)) {
        return std::nullopt;
    }
    const Tree *position = &tree;
    while (true) {
        if (const Tree *child = position->firstChild()) {
            if (!writer.open(*child)) {
                return std::nullopt;
            }
            position = child;
            continue;
        }
        while (true) {
            writer.close(*position);
            if (position == &tree) {
                return out;
            }
            if (const Tree *next = position->nextSibling()) {
                if (!writer.open(*next)) {
                    return std::nullopt;
                }
                position = next;
                break;
            }
            position = position->parent();
        }
    }
}

} // namespace platform::cf
