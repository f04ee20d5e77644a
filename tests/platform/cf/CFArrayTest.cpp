/*
 * Checks that the CFArray functions keep order, retain their values, compare by equality and stop
 * the program on bad indexes or values. The same arrays are also used through the methods of
 * NSMutableArray, since both interfaces work on one object. ScopedRef releases most of the objects
 * at the end of a test.
 */
#include "platform/cf/CFArray.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFUUID.h"
#include "platform/internal/ScopedRef.h"

#include <gtest/gtest.h>

using platform::ScopedRef;

TEST(CFArray, HoldsValuesInOrderAndFindsEqualOnes) {
    // Held as a plain reference because the test releases the array itself, to see the count of
    // its values drop.
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    EXPECT_EQ(CFGetTypeID(array), CFArrayGetTypeID());
    ScopedRef<CFStringRef> a(CFStringCreateWithCString(nullptr, "a", kCFStringEncodingUTF8));
    ScopedRef<CFStringRef> b(CFStringCreateWithCString(nullptr, "b", kCFStringEncodingUTF8));
    ScopedRef<CFStringRef> otherA(CFStringCreateWithCString(nullptr, "a", kCFStringEncodingUTF8));
    CFArrayAppendValue(array, a.get());
    CFArrayAppendValue(array, b.get());
    EXPECT_EQ(CFArrayGetCount(array), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), static_cast<CFTypeRef>(b.get()));
    // otherA is a separate object with the same text, so a match shows comparison by value. The
    // range (1, 1) covers only b and must not find it.
    EXPECT_TRUE(CFArrayContainsValue(array, CFRangeMake(0, 2), otherA.get()));
    EXPECT_FALSE(CFArrayContainsValue(array, CFRangeMake(1, 1), otherA.get()));
    // One reference belongs to the test and one to the array; releasing the array gives the second
    // back.
    EXPECT_EQ(CFGetRetainCount(a.get()), 2);
    CFRelease(array);
    EXPECT_EQ(CFGetRetainCount(a.get()), 1);
}

TEST(CFArrayDeathTest, StopsOnAnIndexOutsideTheArray) {
    ScopedRef<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    // The array is empty, so even index 0 lies outside.
    EXPECT_DEATH(CFArrayGetValueAtIndex(array.get(), 0), "CFArrayGetValueAtIndex called with an index outside");
}

TEST(CFArray, IsTheObjectFrameworkArrayAndChangesInPlace) {
    ScopedRef<CFStringRef> a(CFStringCreateWithCString(nullptr, "a", kCFStringEncodingUTF8));
    ScopedRef<CFStringRef> b(CFStringCreateWithCString(nullptr, "b", kCFStringEncodingUTF8));
    NSMutableArray *array = NSMutableArray::array();
    array->addObject(const_cast<NSString *>(a.get()));
    ScopedRef<CFMutableArrayRef> copy(CFArrayCreateMutableCopy(nullptr, 0, array));
    EXPECT_TRUE(CFEqual(copy.get(), array));
    CFArrayInsertValueAtIndex(copy.get(), 0, b.get());
    // Index 2 equals the count, which is allowed and appends. The copy goes from [a] to [b, a] to
    // [b, a, b], and removing index 1 leaves [b, b].
    CFArrayInsertValueAtIndex(copy.get(), 2, b.get());
    EXPECT_FALSE(CFEqual(copy.get(), array));
    CFArrayRemoveValueAtIndex(copy.get(), 1);
    ASSERT_EQ(CFArrayGetCount(copy.get()), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(copy.get(), 0), static_cast<CFTypeRef>(b.get()));
    EXPECT_EQ(CFGetRetainCount(a.get()), 2); // the original array's reference only
    // Reads the changed copy through the object's own method, without any conversion.
    EXPECT_EQ(copy.get()->objectAtIndex(1), static_cast<const NSObject *>(b.get()));
    array->release();
}

TEST(CFArrayDeathTest, StopsOnAValueOutsideTheObjectFrameworkAndOnBadIndexes) {
    ScopedRef<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    ScopedRef<CFUUIDRef> identifier(CFUUIDCreate(nullptr));
    // A CFUUID can't be stored in these arrays. The statement runs in a child process, so the
    // array here remains empty for the next two checks.
    EXPECT_DEATH(CFArrayAppendValue(array.get(), identifier.get()), "no object-framework object");
    EXPECT_DEATH(CFArrayRemoveValueAtIndex(array.get(), 0), "CFArrayRemoveValueAtIndex called with an index outside");
    EXPECT_DEATH(CFArrayInsertValueAtIndex(array.get(), 1, identifier.get()), "CFArrayInsertValueAtIndex");
}
