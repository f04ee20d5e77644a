/*
 * Checks that a CFArray with the type callbacks keeps order, compares by equality and retains its
 * values, and that a bad index ends the process.
 */
#include "platform/cf/CFArray.h"
#include "platform/cf/CFString.h"
#include "tessik/base/internal/ScopedCFRef.h"

#include <gtest/gtest.h>

using tessik::internal::ScopedCFRef;

TEST(CFArray, HoldsValuesInOrderAndFindsEqualOnes) {
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    EXPECT_EQ(CFGetTypeID(array), CFArrayGetTypeID());
    ScopedCFRef<CFStringRef> a(CFStringCreateWithCString(nullptr, "a", kCFStringEncodingUTF8));
    ScopedCFRef<CFStringRef> b(CFStringCreateWithCString(nullptr, "b", kCFStringEncodingUTF8));
    ScopedCFRef<CFStringRef> otherA(CFStringCreateWithCString(nullptr, "a", kCFStringEncodingUTF8));
    CFArrayAppendValue(array, a.get());
    CFArrayAppendValue(array, b.get());
    EXPECT_EQ(CFArrayGetCount(array), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), static_cast<CFTypeRef>(b.get()));
    // otherA is a separate object with the same characters as a, so a match here shows comparison
    // by content, not by pointer.
    EXPECT_TRUE(CFArrayContainsValue(array, CFRangeMake(0, 2), otherA.get()));
    // The range starts at index 1 with length 1 and covers only "b".
    EXPECT_FALSE(CFArrayContainsValue(array, CFRangeMake(1, 1), otherA.get()));
    // One reference from creation and one from the array; releasing the array gives the second
    // back.
    EXPECT_EQ(CFGetRetainCount(a.get()), 2);
    CFRelease(array);
    EXPECT_EQ(CFGetRetainCount(a.get()), 1);
}

TEST(CFArrayDeathTest, StopsOnAnIndexOutsideTheArray) {
    ScopedCFRef<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    EXPECT_DEATH(CFArrayGetValueAtIndex(array.get(), 0), "CFArrayGetValueAtIndex called with an index outside");
}
