// The object behind a CFTreeRef: one position of an XML tree.
#pragma once

#include "platform/cf/CFTree.h"
#include "platform/internal/CFObject.h"

#include <vector>

namespace platform::cf {

class XMLNode;

class Tree final : public CFObject {
  public:
    // Holds a reference of its own to node.
    explicit Tree(const XMLNode &node);
    // Clears the parent of every child and releases the children without
    // recursing, however deep the tree.
    ~Tree() override;

    CFTypeID typeID() const override { return kTreeTypeID; }

    const XMLNode &node() const { return *m_node; }
    Tree *parent() const { return m_parent; }
    const std::vector<Tree *> &children() const { return m_children; }

    // Whether position is this tree or lies below it.
    bool contains(const Tree &position) const;
    // Takes over the caller's reference to child, which has no parent and
    // does not contain this tree.
    void adoptChild(Tree &child);
    // Takes over the caller's references to the children, which have no
    // parent, in a list of just their size; for a tree without children.
    void adoptChildren(const std::vector<Tree *> &children);
    // Detaches this tree from its parent, whose reference it drops: the tree
    // may be gone when this returns.
    void removeFromParent();
    void removeAllChildren();

  private:
    const XMLNode *m_node;
    Tree *m_parent = nullptr;
    std::vector<Tree *> m_children;
};

} // namespace platform::cf
