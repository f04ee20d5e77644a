#include "platform/cf/CFTree.h"

#include "platform/cf/internal/Tree.h"
#include "platform/cf/internal/XMLNode.h"
#include "platform/internal/Misuse.h"

#include <algorithm>
#include <utility>

using platform::stopOnMisuse;
using platform::cf::Tree;

namespace {

// Children whose release is due on this thread, while a destructor drains
// them; null when no tree is being destroyed here.
thread_local std::vector<Tree *> *t_pendingReleases = nullptr;

Tree &checked(CFTreeRef tree, const char *call) {
    if (tree == nullptr) {
        stopOnMisuse(call, "called with NULL");
    }
    return *tree;
}

} // namespace

Tree::Tree(const XMLNode &node) : m_node(&node) { m_node->retain(); }

Tree::~Tree() {
    for (Tree *child : m_children) {
        child->m_parent = nullptr;
    }
    m_node->release();
    // Releasing a child may destroy it and, through its own children, a whole
    // subtree: an outer destructor drains them one at a time instead of
    // recursing once per level.
    if (t_pendingReleases != nullptr) {
        t_pendingReleases->insert(t_pendingReleases->end(), m_children.begin(), m_children.end());
        return;
    }
    std::vector<Tree *> pending = std::move(m_children);
    t_pendingReleases = &pending;
    while (!pending.empty()) {
        Tree *next = pending.back();
        pending.pop_back();
        next->release();
    }
    t_pendingReleases = nullptr;
}

bool Tree::contains(const Tree &position) const {
    for (const Tree *up = &position; up != nullptr; up = up->m_parent) {
        if (up == this) {
            return true;
        }
    }
    return false;
}

void Tree::adoptChild(Tree &child) {
    child.m_parent = this;
    m_children.push_back(&child);
}

void Tree::adoptChildren(const std::vector<Tree *> &children) {
    m_children.assign(children.begin(), children.end());
    for (Tree *child : children) {
        child->m_parent = this;
    }
}

void Tree::removeFromParent() {
    if (m_parent == nullptr) {
        return;
    }
    auto &siblings = m_parent->m_children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    m_parent = nullptr;
    release();
}

void Tree::removeAllChildren() {
    std::vector<Tree *> children = std::exchange(m_children, {});
    for (Tree *child : children) {
        child->m_parent = nullptr;
        child->release();
    }
}

CFTypeID CFTreeGetTypeID() { return platform::kTreeTypeID; }

CFIndex CFTreeGetChildCount(CFTreeRef tree) {
    return static_cast<CFIndex>(checked(tree, "CFTreeGetChildCount").children().size());
}

CFTreeRef CFTreeGetChildAtIndex(CFTreeRef tree, CFIndex index) {
    const auto &children = checked(tree, "CFTreeGetChildAtIndex").children();
    if (index < 0 || static_cast<size_t>(index) >= children.size()) {
        stopOnMisuse("CFTreeGetChildAtIndex", "called with an index outside the children");
    }
    return children[static_cast<size_t>(index)];
}

CFTreeRef CFTreeGetParent(CFTreeRef tree) { return checked(tree, "CFTreeGetParent").parent(); }

void CFTreeAppendChild(CFTreeRef tree, CFTreeRef newChild) {
    Tree &parent = checked(tree, "CFTreeAppendChild");
    Tree &child = checked(newChild, "CFTreeAppendChild");
    if (child.parent() != nullptr) {
        stopOnMisuse("CFTreeAppendChild", "called with a child that has a parent");
    }
    // A child without children can contain only itself: no walk to the root.
    if (&child == &parent || (!child.children().empty() && child.contains(parent))) {
        stopOnMisuse("CFTreeAppendChild", "called with a child that contains the tree");
    }
    child.retain();
    parent.adoptChild(child);
}

void CFTreeRemove(CFTreeRef tree) { checked(tree, "CFTreeRemove").removeFromParent(); }

void CFTreeRemoveAllChildren(CFTreeRef tree) { checked(tree, "CFTreeRemoveAllChildren").removeAllChildren(); }
