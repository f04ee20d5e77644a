#include "platform/cf/CFTree.h"
#include "platform/cf/CFXMLTree.h"
#include "platform/internal/ScopedRef.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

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

// Children taken by index, in any order, stay where a list of them says
// while children are removed from the front, middle and end and appended.
TEST(CFTree, ChildrenByIndexFollowRemovalsAndAppends) {
    ScopedRef<CFTreeRef> root(newTree("root"));
    std::vector<CFTreeRef> expected;
    const auto append = [&] {
        CFTreeRef child = newTree("child");
        CFTreeAppendChild(root.get(), child);
        CFRelease(child);
        expected.push_back(child);
    };
    const auto matches = [&] {
        const auto count = static_cast<CFIndex>(expected.size());
        if (CFTreeGetChildCount(root.get()) != count) {
            return false;
        }
        // Forward, backward, then jumps around the middle.
        std::vector<CFIndex> order;
        for (CFIndex i = 0; i < count; ++i) {
            order.push_back(i);
        }
        for (CFIndex i = count - 1; i >= 0; --i) {
            order.push_back(i);
        }
        for (CFIndex i = 0; i < count; ++i) {
            order.push_back(i % 2 == 0 ? i / 2 : count - 1 - i / 2);
        }
        for (CFIndex index : order) {
            if (CFTreeGetChildAtIndex(root.get(), index) != expected[static_cast<size_t>(index)] ||
                CFTreeGetParent(expected[static_cast<size_t>(index)]) != root.get()) {
                return false;
            }
        }
        return true;
    };
    const auto remove = [&](size_t index) {
        CFTreeRemove(CFTreeGetChildAtIndex(root.get(), static_cast<CFIndex>(index)));
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(index));
    };
    for (int i = 0; i < 9; ++i) {
        append();
    }
    EXPECT_TRUE(matches());
    for (size_t index : {size_t{0}, size_t{4}, size_t{6}}) {
        remove(index);
        EXPECT_TRUE(matches()) << "after removing child " << index;
        append();
        EXPECT_TRUE(matches()) << "after appending";
    }
    while (!expected.empty()) {
        remove(expected.size() - 1);
        EXPECT_TRUE(matches()) << expected.size() << " children left";
    }
    append();
    EXPECT_TRUE(matches());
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
