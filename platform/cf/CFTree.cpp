#include "platform/cf/CFTree.h"

#include "platform/cf/internal/Tree.h"
#include "platform/cf/internal/XMLNode.h"
#include "platform/internal/Misuse.h"

#include <cstring>
#include <new>

using platform::stopOnMisuse;
using platform::cf::Tree;

namespace {

// Children of destroyed trees whose release is due on this thread, linked
// through their sibling links, while a destructor drains them.
thread_local Tree *t_pending = nullptr;
thread_local bool t_draining = false;

Tree &checked(CFTreeRef tree, const char *call) {
    if (tree == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *tree;
}

bool holdsText(CFXMLNodeTypeCode type) {
    return type == kCFXMLNodeTypeText || type == kCFXMLNodeTypeWhitespace || type == kCFXMLNodeTypeCDATASection ||
           type == kCFXMLNodeTypeComment;
}

CFStringRef newString(std::string_view utf8) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(utf8.data()),
                                   static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

std::optional<std::string_view> utf8Of(CFStringRef string) {
    const char *utf8 = string == nullptr ? nullptr : CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    if (utf8 == nullptr) {
        return std::nullopt;
    }
    return std::string_view(utf8, string->utf8Length());
}

} // namespace

namespace platform::cf {

Tree::Tree(const XMLNode &node) : m_node(&node), m_type(static_cast<int8_t>(node.type())) { m_node->retain(); }

Tree::Tree(CFXMLNodeTypeCode type, uint32_t inlineCount, CFStringRef name)
    : m_name(name), m_inlineCount(inlineCount), m_type(static_cast<int8_t>(type)), m_parsed(true) {}

void *Tree::blockFor(std::size_t extraBytes) { return allocateObject(sizeof(Tree) + extraBytes); }

Tree *Tree::newDocument() { return ::new (blockFor(0)) Tree(kCFXMLNodeTypeDocument, 0, nullptr); }

Tree *Tree::newText(CFXMLNodeTypeCode type, std::string_view utf8) {
    if (utf8.size() > UINT32_MAX) {
        return nullptr;
    }
    auto *tree = ::new (blockFor(utf8.size())) Tree(type, static_cast<uint32_t>(utf8.size()), nullptr);
    std::memcpy(tree->extra(), utf8.data(), utf8.size());
    return tree;
}

Tree *Tree::newElement(CFStringRef name, std::span<const std::pair<CFStringRef, std::string_view>> attributes) {
    std::size_t valueBytes = 0;
    for (const auto &attribute : attributes) {
        valueBytes += attribute.second.size();
    }
    if (valueBytes > UINT32_MAX || attributes.size() > UINT32_MAX) {
        for (const auto &attribute : attributes) {
            CFRelease(attribute.first);
        }
        CFRelease(name);
        return nullptr;
    }
    const std::size_t arrayBytes = attributes.size() * sizeof(ParsedAttribute);
    auto *tree = ::new (blockFor(arrayBytes + valueBytes))
        Tree(kCFXMLNodeTypeElement, static_cast<uint32_t>(attributes.size()), name);
    auto *parsed = reinterpret_cast<ParsedAttribute *>(tree->extra());
    std::byte *values = tree->extra() + arrayBytes;
    uint32_t offset = 0;
    for (const auto &[attributeName, value] : attributes) {
        new (parsed++) ParsedAttribute{attributeName, offset, static_cast<uint32_t>(value.size())};
        std::memcpy(values + offset, value.data(), value.size());
        offset += static_cast<uint32_t>(value.size());
    }
    return tree;
}

Tree::~Tree() {
    if (m_node != nullptr) {
        m_node->release();
    }
    if (m_name != nullptr) {
        CFRelease(m_name);
    }
    for (const ParsedAttribute &attribute : parsedAttributes()) {
        CFRelease(attribute.name);
    }
    // The children lose their parent as they are released.
    if (m_firstChild != nullptr) {
        releaseChildren(m_firstChild);
    }
}

void Tree::releaseChildren(Tree *first) {
    // Put in front, the children are freed depth first: in the order a
    // parsed tree lies in memory.
    first->m_previous->m_next = t_pending;
    t_pending = first;
    // Releasing a child may destroy it and, through its own children, a whole
    // subtree: the outermost destructor drains them one at a time instead of
    // recursing once per level.
    if (t_draining) {
        return;
    }
    t_draining = true;
    while (t_pending != nullptr) {
        Tree *child = t_pending;
        t_pending = child->m_next;
        child->m_parent = nullptr;
        child->m_next = nullptr;
        child->m_previous = nullptr;
        child->release();
    }
    t_draining = false;
}

const XMLNode &Tree::node() const {
    if (m_node == nullptr) {
        m_node = makeNode();
    }
    return *m_node;
}

const XMLNode *Tree::makeNode() const {
    const CFXMLNodeTypeCode nodeType = type();
    if (holdsText(nodeType)) {
        return new XMLNode(nodeType, newString(inlineText()));
    }
    if (nodeType != kCFXMLNodeTypeElement) {
        return new XMLNode(nodeType, newString(""));
    }
    CFRetain(m_name);
    CFXMLElementInfo element{nullptr, nullptr, m_isEmpty, {}};
    const auto attributes = parsedAttributes();
    if (!attributes.empty()) {
        CFMutableDictionaryRef map =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFMutableArrayRef order = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        map->reserve(attributes.size());
        order->reserve(attributes.size());
        for (const ParsedAttribute &attribute : attributes) {
            CFStringRef value = newString(valueOf(attribute));
            // The parser refused an element that repeats an attribute name.
            map->addObjectForNewKey(const_cast<NSString *>(value), const_cast<NSString *>(attribute.name));
            CFArrayAppendValue(order, attribute.name);
            CFRelease(value);
        }
        element.attributes = map;
        element.attributeOrder = order;
    }
    return new XMLNode(m_name, element);
}

std::optional<std::string_view> Tree::stringUTF8() const {
    if (!m_parsed) {
        return utf8Of(m_node->string());
    }
    if (m_name != nullptr) {
        return utf8Of(m_name);
    }
    return holdsText(type()) ? inlineText() : std::string_view();
}

bool Tree::isEmptyElement() const { return m_parsed ? m_isEmpty : m_node->element().isEmpty; }

std::string_view Tree::inlineText() const {
    return std::string_view(reinterpret_cast<const char *>(extra()), m_inlineCount);
}

std::span<const ParsedAttribute> Tree::parsedAttributes() const {
    if (!m_parsed || type() != kCFXMLNodeTypeElement) {
        return {};
    }
    return std::span<const ParsedAttribute>(reinterpret_cast<const ParsedAttribute *>(extra()), m_inlineCount);
}

std::string_view Tree::valueOf(const ParsedAttribute &attribute) const {
    const auto *values = reinterpret_cast<const char *>(extra() + m_inlineCount * sizeof(ParsedAttribute));
    return std::string_view(values + attribute.valueOffset, attribute.valueLength);
}

Tree *Tree::childAt(CFIndex index) const {
    const auto wanted = static_cast<uint32_t>(index);
    // Start from whichever of the first child, the last one handed out and
    // the last child is nearest.
    Tree *child = m_firstChild;
    uint32_t at = 0;
    if (m_cursor != nullptr && (wanted >= m_cursorIndex ? wanted - m_cursorIndex : m_cursorIndex - wanted) < wanted) {
        child = m_cursor;
        at = m_cursorIndex;
    }
    const uint32_t last = m_childCount - 1;
    if (last - wanted < (wanted >= at ? wanted - at : at - wanted)) {
        child = m_firstChild->m_previous;
        at = last;
    }
    for (; at < wanted; ++at) {
        child = child->m_next;
    }
    for (; at > wanted; --at) {
        child = child->m_previous;
    }
    m_cursor = child;
    m_cursorIndex = wanted;
    return child;
}

bool Tree::contains(const Tree &position) const {
    for (const Tree *up = &position; up != nullptr; up = up->m_parent) {
        if (up == this) {
            return true;
        }
    }
    return false;
}

void Tree::appendChild(Tree &child) {
    child.m_parent = this;
    child.m_next = nullptr;
    if (m_firstChild == nullptr) {
        m_firstChild = &child;
    } else {
        Tree *last = m_firstChild->m_previous;
        last->m_next = &child;
        child.m_previous = last;
    }
    m_firstChild->m_previous = &child;
    ++m_childCount;
}

void Tree::unlink(Tree &child) {
    if (&child == m_firstChild) {
        m_firstChild = child.m_next;
        if (m_firstChild != nullptr) {
            m_firstChild->m_previous = child.m_previous;
        }
    } else {
        child.m_previous->m_next = child.m_next;
        (child.m_next != nullptr ? child.m_next : m_firstChild)->m_previous = child.m_previous;
    }
    child.m_parent = nullptr;
    child.m_next = nullptr;
    child.m_previous = nullptr;
    --m_childCount;
    m_cursor = nullptr;
}

void Tree::removeFromParent() {
    if (m_parent == nullptr) {
        return;
    }
    m_parent->unlink(*this);
    release();
}

void Tree::removeAllChildren() {
    while (m_firstChild != nullptr) {
        Tree *child = m_firstChild;
        unlink(*child);
        child->release();
    }
}

} // namespace platform::cf

CFTypeID CFTreeGetTypeID() { return platform::kTreeTypeID; }

CFIndex CFTreeGetChildCount(CFTreeRef tree) { return checked(tree, "CFTreeGetChildCount").childCount(); }

CFTreeRef CFTreeGetChildAtIndex(CFTreeRef tree, CFIndex index) {
    const Tree &parent = checked(tree, "CFTreeGetChildAtIndex");
    if (index < 0 || index >= parent.childCount()) {
        stopOnMisuse("CFTreeGetChildAtIndex", "called with an index outside the children");
    }
    return parent.childAt(index);
}

CFTreeRef CFTreeGetParent(CFTreeRef tree) { return checked(tree, "CFTreeGetParent").parent(); }

void CFTreeAppendChild(CFTreeRef tree, CFTreeRef newChild) {
    Tree &parent = checked(tree, "CFTreeAppendChild");
    Tree &child = checked(newChild, "CFTreeAppendChild");
    if (child.parent() != nullptr) {
        stopOnMisuse("CFTreeAppendChild", "called with a child that has a parent");
    }
    // A child without children can contain only itself: no walk to the root.
    if (&child == &parent || (child.firstChild() != nullptr && child.contains(parent))) {
        stopOnMisuse("CFTreeAppendChild", "called with a child that contains the tree");
    }
    child.retain();
    parent.appendChild(child);
}

void CFTreeRemove(CFTreeRef tree) { checked(tree, "CFTreeRemove").removeFromParent(); }

void CFTreeRemoveAllChildren(CFTreeRef tree) { checked(tree, "CFTreeRemoveAllChildren").removeAllChildren(); }
