#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFString.h"
#include "platform/internal/ScopedRef.h"
#include "platform/objc/NSNumber.h"

#include <gtest/gtest.h>

using platform::ScopedRef;

TEST(CFDictionary, IsTheObjectFrameworksDictionary) {
    CFMutableDictionaryRef dictionary =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    EXPECT_EQ(CFGetTypeID(dictionary), CFDictionaryGetTypeID());
    ScopedRef<CFStringRef> second(CFStringCreateWithCString(nullptr, "second", kCFStringEncodingUTF8));
    ScopedRef<CFStringRef> first(CFStringCreateWithCString(nullptr, "first", kCFStringEncodingUTF8));
    ScopedRef<CFStringRef> firstAgain(CFStringCreateWithCString(nullptr, "first", kCFStringEncodingUTF8));
    NSNumber *one = NSNumber::numberWithInt(1);
    NSNumber *two = NSNumber::numberWithInt(2);

    CFDictionarySetValue(dictionary, second.get(), one);
    CFDictionarySetValue(dictionary, first.get(), one);
    CFDictionarySetValue(dictionary, firstAgain.get(), two);
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 2);
    EXPECT_EQ(dictionary->objectForKey(firstAgain.get()), two);
    EXPECT_EQ(CFDictionaryGetValue(dictionary, first.get()), static_cast<CFTypeRef>(two));

    const void *keys[2];
    const void *values[2];
    CFDictionaryGetKeysAndValues(dictionary, keys, values);
    EXPECT_EQ(keys[0], static_cast<CFTypeRef>(second.get()));
    EXPECT_EQ(keys[1], static_cast<CFTypeRef>(first.get()));
    EXPECT_EQ(values[1], static_cast<CFTypeRef>(two));

    EXPECT_EQ(one->retainCount(), 2);
    CFRelease(dictionary);
    EXPECT_EQ(one->retainCount(), 1);
    one->release();
    two->release();
}
