// The object behind a CFTreeRef: one position of an XML tree, with what the
// position holds.
//
// A position is one object. Its children are linked first child to next
// sibling; the first child's previous link closes the ring at the last child,
// so appending is direct. The position counts its children and remembers the
// one it last handed out by index, so a walk through them by index moves one
// link a step.
//
// A position the parser makes holds its node's data itself, in the object's
// own block (from the document's arena): the type, an element's shared name
// and its attributes, a text's UTF-8 bytes. It makes the XMLNode that
// CFXMLTreeGetNode hands out the first time one is asked for, and keeps it.
// A position made from a node holds that node.
#pragma once

#include "platform/cf/CFTree.h"
#include "platform/cf/CFXMLNode.h"
#include "platform/internal/CFObject.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace platform::cf {

class XMLNode;

// An attribute of a parsed element: the shared name, and where the value's
// UTF-8 bytes lie after the attributes in the position's block.
struct ParsedAttribute {
    CFStringRef name;
    uint32_t valueOffset;
    uint32_t valueLength;
};

class Tree final : public CFObject {
  public:
    // A position holding a reference of its own to node.
    explicit Tree(const XMLNode &node);
    // Parsed positions, each one block with its bytes. They take over the
    // caller's references to the names; null when the bytes are too many
    // for one position.
    static Tree *newDocument();
    static Tree *newText(CFXMLNodeTypeCode type, std::string_view utf8);
    static Tree *newElement(CFStringRef name, std::span<const std::pair<CFStringRef, std::string_view>> attributes);
    // Clears the parent of every child and releases the children without
    // recursing, however deep the tree.
    ~Tree() override;

    CFTypeID typeID() const override { return kTreeTypeID; }

    // The node at this position, made on first use for a parsed one.
    const XMLNode &node() const;
    CFXMLNodeTypeCode type() const { return m_type; }
    // The node string's UTF-8 form, read where it is kept; empty when the
    // string is missing or has none.
    std::optional<std::string_view> stringUTF8() const;
    // Whether an element is marked to be written in the empty form.
    bool isEmptyElement() const;
    // Whether the position holds parsed data, whose attributes follow.
    bool isParsed() const { return m_parsed; }
    std::span<const ParsedAttribute> parsedAttributes() const;
    std::string_view valueOf(const ParsedAttribute &attribute) const;

    Tree *parent() const { return m_parent; }
    Tree *firstChild() const { return m_firstChild; }
    Tree *nextSibling() const { return m_next; }
    CFIndex childCount() const { return m_childCount; }
    // The child at index, which must lie below the count.
    Tree *childAt(CFIndex index) const;

    // Whether position is this tree or lies below it.
    bool contains(const Tree &position) const;
    // Takes over the caller's reference to child, which has no parent and
    // does not contain this tree, as the last child.
    void appendChild(Tree &child);
    // Detaches this tree from its parent, whose reference it drops: the tree
    // may be gone when this returns.
    void removeFromParent();
    void removeAllChildren();

    // For the parser only, before anyone else sees the position: the element
    // was written in the empty form.
    void setEmpty() { m_isEmpty = true; }

  private:
    Tree(CFXMLNodeTypeCode type, uint32_t inlineCount, CFStringRef name);
    static void *blockFor(std::size_t extraBytes);
    std::byte *extra() const { return reinterpret_cast<std::byte *>(const_cast<Tree *>(this)) + sizeof(Tree); }
    std::string_view inlineText() const;
    const XMLNode *makeNode() const;
    // Unlinks a child from this position's ring.
    void unlink(Tree &child);
    // Releases a destroyed tree's children, first and its ring, through one
    // list per thread, so that freeing a subtree never recurses.
    static void releaseChildren(Tree *first);

    mutable const XMLNode *m_node = nullptr; // the position's reference
    CFStringRef m_name = nullptr;            // a parsed element's shared name
    Tree *m_parent = nullptr;
    Tree *m_firstChild = nullptr;
    Tree *m_next = nullptr;
    Tree *m_previous = nullptr; // at the first child: the last child
    mutable Tree *m_cursor = nullptr;
    mutable uint32_t m_cursorIndex = 0;
    uint32_t m_childCount = 0;
    // A parsed text's byte count, or a parsed element's attribute count.
    uint32_t m_inlineCount = 0;
    int8_t m_type; // a node type code
    bool m_parsed = false;
    bool m_isEmpty = false;
};

} // namespace platform::cf
