// The base library's trees: ordered trees of reference-counted positions.
//
// A tree position holds one reference to each of its children and knows its
// parent without holding it. When a position is destroyed its children lose
// their parent and live on, as trees of their own, while anyone else holds
// them; destroying a deep tree takes no stack in proportion to its depth.
// A position counts its children, and children taken by index one after
// another, forward or backward, cost one step each. The trees of the
// stand-in are the XML trees of platform/cf/CFXMLTree.h, made there. A tree
// is used by one thread at a time.
//
// Programming errors stop the process with a message naming the call: a
// null tree, an index outside the children, appending a child that still has
// a parent, or appending a position below itself or one of its descendants.
#pragma once

#include "platform/cf/CFBase.h"

namespace platform::cf {
class Tree;
}

typedef platform::cf::Tree *CFTreeRef;

CFTypeID CFTreeGetTypeID();
CFIndex CFTreeGetChildCount(CFTreeRef tree);
// The tree keeps its reference: retain the child to keep it longer.
CFTreeRef CFTreeGetChildAtIndex(CFTreeRef tree, CFIndex index);
// Null at a root.
CFTreeRef CFTreeGetParent(CFTreeRef tree);
// newChild (which has no parent) becomes the last child; tree takes a
// reference to it.
void CFTreeAppendChild(CFTreeRef tree, CFTreeRef newChild);
// Detaches tree from its parent, which drops its reference; nothing
// happens at a root.
void CFTreeRemove(CFTreeRef tree);
void CFTreeRemoveAllChildren(CFTreeRef tree);
