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
// own block (from the document's arena): the type, and the UTF-8 bytes of a
// text, or of an element's name and its attributes' names and values, with
// no object and no reference count of their own. It makes the XMLNode that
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

class Tree final : public CFObject {
  public:
    // A position holding a reference of its own to node.
    explicit Tree(const XMLNode &node);
    // Parsed positions, each one block with its bytes (UTF-8, checked by the
    // caller); null when a text or name is too long for one position.
    static Tree *newDocument();
    static Tree *newText(CFXMLNodeTypeCode type, std::string_view utf8);
    // attributes: (name, value) pairs in their order.
    static Tree *newElement(std::string_view name,
                            std::span<const std::pair<std::string_view, std::string_view>> attributes);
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
    // Whether the position holds parsed data.
    bool isParsed() const { return m_parsed; }
    // Calls visit(name, value) with the UTF-8 bytes of each attribute of a
    // parsed element, in their order, while it returns true; whether all did.
    template <class Visit> bool visitParsedAttributes(Visit visit) const;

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
    // A parsed element's block holds, after the object, two lengths per
    // attribute (name, value), then its name, then each attribute's name and
    // value; a parsed text's, its bytes.
    Tree(CFXMLNodeTypeCode type, uint32_t inlineCount, uint32_t nameLength);
    static void *blockFor(std::size_t extraBytes);
    std::byte *extra() const { return reinterpret_cast<std::byte *>(const_cast<Tree *>(this)) + sizeof(Tree); }
    const uint32_t *attributeLengths() const { return reinterpret_cast<const uint32_t *>(extra()); }
    const char *elementName() const {
        return reinterpret_cast<const char *>(extra() + 2 * sizeof(uint32_t) * m_inlineCount);
    }
    std::string_view inlineText() const;
    const XMLNode *makeNode() const;
    // Unlinks a child from this position's ring.
    void unlink(Tree &child);
    // Releases a destroyed tree's children, first and its ring, through one
    // list per thread, so that freeing a subtree never recurses.
    static void releaseChildren(Tree *first);

    mutable const XMLNode *m_node = nullptr; // the position's reference
    Tree *m_parent = nullptr;
    Tree *m_firstChild = nullptr;
    Tree *m_next = nullptr;
    Tree *m_previous = nullptr; // at the first child: the last child
    mutable Tree *m_cursor = nullptr;
    mutable uint32_t m_cursorIndex = 0;
    uint32_t m_childCount = 0;
    // A parsed text's byte count, or a parsed element's attribute count.
    uint32_t m_inlineCount = 0;
    uint32_t m_nameLength = 0; // a parsed element's
    int8_t m_type;             // a node type code
    bool m_parsed = false;
    bool m_isEmpty = false;
};

template <class Visit> bool Tree::visitParsedAttributes(Visit visit) const {
    const uint32_t *lengths = attributeLengths();
    const char *bytes = elementName() + m_nameLength;
    for (uint32_t i = 0; i < m_inlineCount; ++i, lengths += 2) {
        const std::string_view name(bytes, lengths[0]);
        const std::string_view value(bytes + lengths[0], lengths[1]);
        bytes += lengths[0] + lengths[1];
        if (!visit(name, value)) {
            return false;
        }
    }
    return true;
}

} // namespace platform::cf
