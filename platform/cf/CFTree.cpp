/*
 * Keeps ordered trees of reference-counted positions together with the document content each one
 * carries. Children form a list through their sibling links: the first child's previous link
 * points to the last child and the last child's next link is null, so both ends are one step away.
 * A parsed position stores its content in the same allocation, behind the object, and builds an
 * XMLNode only when one is asked for. The CFTree calls at the end check their arguments and then
 * use the methods; childAt and appendChild rely on those checks.
 */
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
// through their sibling links, while a destructor drains them (one
// thread-local object, reached once per call).
struct PendingReleases {
    // Head of the queue; a null next link ends it.
    Tree *first = nullptr;
    // True while a destructor further up this thread's stack runs the loop in releaseChildren.
    bool draining = false;
};
thread_local PendingReleases t_pending;

Tree &checked(CFTreeRef tree, const char *call) {
    if (tree == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *tree;
}

// The types whose content is plain characters: for a parsed position of these, m_inlineCount is a
// byte count.
bool holdsText(CFXMLNodeTypeCode type) {
    return type == kCFXMLNodeTypeText || type == kCFXMLNodeTypeWhitespace || type == kCFXMLNodeTypeCDATASection ||
           type == kCFXMLNodeTypeComment;
}

CFStringRef newString(std::string_view utf8) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(utf8.data()),
                                   static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

// The view borrows the string's own bytes and is good only as long as the string. The length is
// taken from the string, so a zero byte inside the text does not cut it short.
std::optional<std::string_view> utf8Of(CFStringRef string) {
    const char *utf8 = string == nullptr ? nullptr : CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    if (utf8 == nullptr) {
        return std::nullopt;
    }
    return std::string_view(utf8, string->utf8Length());
}

} // namespace

namespace platform::cf {

// Takes a reference to the node, which the destructor gives back.
Tree::Tree(const XMLNode &node) : m_node(&node), m_type(static_cast<int8_t>(node.type())) { m_node->retain(); }

// inlineCount is the number of text bytes for a text position but the number of attributes for an
// element; nameLength is used by elements only.
Tree::Tree(CFXMLNodeTypeCode type, uint32_t inlineCount, uint32_t nameLength)
    : m_inlineCount(inlineCount), m_nameLength(nameLength), m_type(static_cast<int8_t>(type)), m_parsed(true) {}

void *Tree::blockFor(std::size_t extraBytes) { return allocateObject(sizeof(Tree) + extraBytes); }

Tree *Tree::newDocument() { return ::new (blockFor(0)) Tree(kCFXMLNodeTypeDocument, 0, 0); }

// Gives null when the text is too long for the 32-bit count. The copy has no terminating zero, so
// readers must go by m_inlineCount.
Tree *Tree::newText(CFXMLNodeTypeCode type, std::string_view utf8) {
    if (utf8.size() > UINT32_MAX) {
        return nullptr;
    }
    auto *tree = ::new (blockFor(utf8.size())) Tree(type, static_cast<uint32_t>(utf8.size()), 0);
    std::memcpy(tree->extra(), utf8.data(), utf8.size());
    return tree;
}

// Behind the object lie the attribute lengths in pairs, then the name, then each attribute's name
// and value, with no separators. An element "a" with the attribute b="cd" takes 12 extra bytes:
// the lengths 1 and 2 (8 bytes), then "abcd".
Tree *Tree::newElement(std::string_view name,
                       std::span<const std::pair<std::string_view, std::string_view>> attributes) {
    std::size_t bytes = name.size();
    bool fits = name.size() <= UINT32_MAX && attributes.size() <= UINT32_MAX;
    for (const auto &[attributeName, value] : attributes) {
        bytes += attributeName.size() + value.size();
        fits = fits && attributeName.size() <= UINT32_MAX && value.size() <= UINT32_MAX;
    }
    if (!fits) {
        return nullptr;
    }
    // The lengths come before the text so that their alignment does not depend on how long the
    // name is.
    const std::size_t lengthBytes = 2 * sizeof(uint32_t) * attributes.size();
    auto *tree = ::new (blockFor(lengthBytes + bytes))
        Tree(kCFXMLNodeTypeElement, static_cast<uint32_t>(attributes.size()), static_cast<uint32_t>(name.size()));
    auto *lengths = reinterpret_cast<uint32_t *>(tree->extra());
    char *next = reinterpret_cast<char *>(tree->extra() + lengthBytes);
    const auto put = [&next](std::string_view text) {
        std::memcpy(next, text.data(), text.size());
        next += text.size();
    };
    put(name);
    for (const auto &[attributeName, value] : attributes) {
        *lengths++ = static_cast<uint32_t>(attributeName.size());
        *lengths++ = static_cast<uint32_t>(value.size());
        put(attributeName);
        put(value);
    }
    return tree;
}

// m_node is null here for a parsed position whose node was not asked for.
Tree::~Tree() {
    if (m_node != nullptr) {
        m_node->release();
    }
    // The children lose their parent as they are released.
    if (m_firstChild != nullptr) {
        releaseChildren(m_firstChild);
    }
}

// Takes over a whole child list, given by its first child. That child's previous link leads to the
// last one, whose null next link is replaced by the old queue.
void Tree::releaseChildren(Tree *first) {
    PendingReleases &pending = t_pending;
    // Put in front, the children are freed depth first: in the order a
    // parsed tree lies in memory.
    first->m_previous->m_next = pending.first;
    // With children A and B, where A has C and D: the queue is A, B; destroying A makes it C, D,
    // B, and the loop further up goes on with C.
    pending.first = first;
    // Releasing a child may destroy it and, through its own children, a whole
    // subtree: the outermost destructor drains them one at a time instead of
    // recursing once per level.
    if (pending.draining) {
        return;
    }
    pending.draining = true;
    while (pending.first != nullptr) {
        Tree *child = pending.first;
        // The queue moves on before the release, because the release may destroy the child and put
        // that child's own children in front.
        pending.first = child->m_next;
        // A child that someone else still holds lives on as a root, so it must not keep links to
        // the old parent or siblings.
        child->m_parent = nullptr;
        child->m_next = nullptr;
        child->m_previous = nullptr;
        child->release();
    }
    pending.draining = false;
}

// The node made on the first call is kept, so later calls return the same one. It belongs to the
// tree; a caller who needs it longer must retain it.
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
    // Without attributes both collections stay null rather than empty.
    CFXMLElementInfo element{nullptr, nullptr, m_isEmpty, {}};
    if (m_inlineCount > 0) {
        CFMutableDictionaryRef map =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFMutableArrayRef order = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        map->reserve(m_inlineCount);
        order->reserve(m_inlineCount);
        visitParsedAttributes([&](std::string_view name, std::string_view value) {
            CFStringRef nameString = newString(name);
            CFStringRef valueString = newString(value);
            // The parser refused an element that repeats an attribute name.
            map->addObjectForNewKey(const_cast<NSString *>(valueString), const_cast<NSString *>(nameString));
            // The array keeps the names in the order visited, which the dictionary does not
            // promise.
            CFArrayAppendValue(order, nameString);
            CFRelease(nameString);
            CFRelease(valueString);
            return true;
        });
        element.attributes = map;
        element.attributeOrder = order;
    }
    return new XMLNode(newString(std::string_view(elementName(), m_nameLength)), element);
}

// Reads a parsed position straight from its inline bytes, without making a node. The view is good
// only while the tree, or its node's string, lives.
std::optional<std::string_view> Tree::stringUTF8() const {
    if (!m_parsed) {
        return utf8Of(m_node->string());
    }
    if (type() == kCFXMLNodeTypeElement) {
        return std::string_view(elementName(), m_nameLength);
    }
    return holdsText(type()) ? inlineText() : std::string_view();
}

bool Tree::isEmptyElement() const { return m_parsed ? m_isEmpty : m_node->element().isEmpty; }

// Meaningful only for the types holdsText accepts: in an element, extra() starts with the
// attribute lengths.
std::string_view Tree::inlineText() const {
    return std::string_view(reinterpret_cast<const char *>(extra()), m_inlineCount);
}

// The index must be below the child count, which also rules out a tree without children. With 100
// children, the cursor at 50 and 52 wanted, the ways are 52 steps from the first, 2 from the
// cursor and 47 from the last, so the cursor wins.
Tree *Tree::childAt(CFIndex index) const {
    const auto wanted = static_cast<uint32_t>(index);
    // Start from whichever of the first child, the last one handed out and
    // the last child is nearest.
    Tree *child = m_firstChild;
    uint32_t at = 0;
    // The larger index is always the one subtracted from, as the unsigned difference would
    // otherwise wrap to a huge distance.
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
    // Appending leaves the existing indexes alone, so the cursor outlives it; unlink clears it.
    m_cursor = child;
    m_cursorIndex = wanted;
    return child;
}

// Climbs from position to its root, so the cost is the depth of position, not the size of this
// tree. A tree contains itself.
bool Tree::contains(const Tree &position) const {
    for (const Tree *up = &position; up != nullptr; up = up->m_parent) {
        if (up == this) {
            return true;
        }
    }
    return false;
}

// Takes over a reference the caller already holds, and expects a child without parent or siblings.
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
    // An only child becomes its own previous sibling, which keeps the way to the last child valid.
    m_firstChild->m_previous = &child;
    ++m_childCount;
}

// Leaves the parent's reference to the caller, who must release it.
void Tree::unlink(Tree &child) {
    if (&child == m_firstChild) {
        m_firstChild = child.m_next;
        if (m_firstChild != nullptr) {
            // The new first child inherits the link to the last one: taking A from A, B, C makes B
            // point back to C.
            m_firstChild->m_previous = child.m_previous;
        }
    } else {
        // When the last child goes, the first child's link must move to the new last: taking C
        // from A, B, C makes A point back to B.
        child.m_previous->m_next = child.m_next;
        (child.m_next != nullptr ? child.m_next : m_firstChild)->m_previous = child.m_previous;
    }
    child.m_parent = nullptr;
    child.m_next = nullptr;
    child.m_previous = nullptr;
    --m_childCount;
    // Later children have moved down by one, and the cursor may be the removed child itself.
    m_cursor = nullptr;
}

void Tree::removeFromParent() {
    if (m_parent == nullptr) {
        return;
    }
    m_parent->unlink(*this);
    // This may destroy the object, so nothing may touch its members afterwards.
    release();
}

void Tree::removeAllChildren() {
    // Each child is unlinked before its release, so the list is whole whenever a destructor runs.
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
    // Checked before childAt narrows the index to 32 unsigned bits, where a negative one would
    // become large.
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
    // This is the reference that appendChild stores and that removal or destruction of the parent
    // gives back.
    child.retain();
    parent.appendChild(child);
}

void CFTreeRemove(CFTreeRef tree) { checked(tree, "CFTreeRemove").removeFromParent(); }

void CFTreeRemoveAllChildren(CFTreeRef tree) { checked(tree, "CFTreeRemoveAllChildren").removeAllChildren(); }
