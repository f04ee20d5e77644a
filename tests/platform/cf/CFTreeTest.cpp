#include "platform/cf/CFTree.h"
#include "platform/cf/CFXMLTree.h"
#include "platform/internal/ScopedRef.h"

#include <gtest/gtest.h>

using platform::ScopedRef;

namespace {

CFTreeRef newTree(const char *text) {
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    CFXMLNodeRef node = CFXMLNodeCreate(nullptr, kCFXMLNodeTypeText, string, nullptr, kCFXMLNodeCurrentVersion);
    CFTreeRef tree = CFXMLTreeCreateWithNode(nullptr, node);
    CFRelease(node);
    CFRelease(string);
    return tree;
}

} // namespace

TEST(CFTree, ParentsHoldTheirChildrenInOrder) {
    ScopedRef<CFTreeRef> root(newTree("root"));
    CFTreeRef first = newTree("first");
    CFTreeRef second = newTree("second");
    CFTreeAppendChild(root.get(), first);
    CFTreeAppendChild(root.get(), second);
    EXPECT_EQ(CFGetRetainCount(first), 2);
    CFRelease(first);
    CFRelease(second);

    ASSERT_EQ(CFTreeGetChildCount(root.get()), 2);
    EXPECT_EQ(CFTreeGetChildAtIndex(root.get(), 0), first);
    EXPECT_EQ(CFTreeGetChildAtIndex(root.get(), 1), second);
    EXPECT_EQ(CFTreeGetParent(first), root.get());
    EXPECT_EQ(CFTreeGetParent(root.get()), nullptr);

    CFRetain(first);
    CFTreeRemove(first);
    EXPECT_EQ(CFTreeGetParent(first), nullptr);
    EXPECT_EQ(CFTreeGetChildCount(root.get()), 1);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    CFTreeRemove(first);
    CFRelease(first);

    CFTreeRemoveAllChildren(root.get());
    EXPECT_EQ(CFTreeGetChildCount(root.get()), 0);
}

TEST(CFTree, ChildrenOutliveTheirParentAsTreesOfTheirOwn) {
    CFTreeRef root = newTree("root");
    CFTreeRef child = newTree("child");
    CFTreeRef grandchild = newTree("grandchild");
    CFTreeAppendChild(root, child);
    CFTreeAppendChild(child, grandchild);
    CFRelease(grandchild);
    CFRelease(root);
    EXPECT_EQ(CFTreeGetParent(child), nullptr);
    ASSERT_EQ(CFTreeGetChildCount(child), 1);
    EXPECT_EQ(CFTreeGetParent(grandchild), child);
    CFRelease(child);
}

TEST(CFTree, DestroysAVeryDeepTreeWithoutRecursing) {
    CFTreeRef root = newTree("0");
    CFTreeRef deepest = root;
    for (int depth = 0; depth < 1000000; ++depth) {
        CFTreeRef next = newTree("n");
        CFTreeAppendChild(deepest, next);
        CFRelease(next);
        deepest = next;
    }
    CFRelease(root);
}

TEST(CFTreeDeathTest, RefusesCyclesAndSecondParents) {
    ScopedRef<CFTreeRef> root(newTree("root"));
    ScopedRef<CFTreeRef> child(newTree("child"));
    CFTreeAppendChild(root.get(), child.get());
    EXPECT_DEATH(CFTreeAppendChild(child.get(), root.get()), "CFTreeAppendChild called with a child that contains");
    EXPECT_DEATH(CFTreeAppendChild(root.get(), root.get()), "CFTreeAppendChild called with a child that contains");
    ScopedRef<CFTreeRef> other(newTree("other"));
    EXPECT_DEATH(CFTreeAppendChild(other.get(), child.get()),
                 "CFTreeAppendChild called with a child that has a parent");
    EXPECT_DEATH(CFTreeGetChildAtIndex(root.get(), 1), "outside the children");
}
