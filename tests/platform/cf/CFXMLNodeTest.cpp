#include "platform/cf/CFXMLNode.h"
#include "platform/internal/ScopedRef.h"

#include <gtest/gtest.h>

#include <string>

using platform::ScopedRef;

namespace {

CFStringRef newString(const char *text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

std::string utf8(const void *string) {
    return CFStringGetCStringPtr(static_cast<CFStringRef>(string), kCFStringEncodingUTF8);
}

} // namespace

TEST(CFXMLNode, ElementsKeepTheirOwnAttributesInOneOrder) {
    ScopedRef<CFMutableDictionaryRef> map(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    ScopedRef<CFMutableArrayRef> order(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    ScopedRef<CFStringRef> a(newString("a")), b(newString("b")), c(newString("c")), missing(newString("missing"));
    ScopedRef<CFMutableStringRef> value(CFStringCreateMutable(nullptr, 0));
    CFStringAppend(value.get(), a.get());
    CFDictionarySetValue(map.get(), a.get(), value.get());
    CFDictionarySetValue(map.get(), b.get(), c.get());
    CFDictionarySetValue(map.get(), c.get(), b.get());
    for (CFStringRef name : {b.get(), missing.get(), b.get()}) {
        CFArrayAppendValue(order.get(), name);
    }
    CFXMLElementInfo info{map.get(), order.get(), false, {}};
    ScopedRef<CFXMLNodeRef> node(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeElement, a.get(), &info, 1));
    CFStringAppend(value.get(), b.get());

    const auto *own = static_cast<const CFXMLElementInfo *>(CFXMLNodeGetInfoPtr(node.get()));
    ASSERT_NE(own, &info);
    ASSERT_EQ(CFArrayGetCount(own->attributeOrder), 3);
    EXPECT_EQ(utf8(CFArrayGetValueAtIndex(own->attributeOrder, 0)), "b");
    EXPECT_EQ(utf8(CFArrayGetValueAtIndex(own->attributeOrder, 1)), "a");
    EXPECT_EQ(utf8(CFArrayGetValueAtIndex(own->attributeOrder, 2)), "c");
    EXPECT_EQ(utf8(CFDictionaryGetValue(own->attributes, a.get())), "a");

    ScopedRef<CFXMLNodeRef> same(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeElement, a.get(), own, 1));
    EXPECT_TRUE(CFEqual(node.get(), same.get()));
    CFXMLElementInfo bare{nullptr, nullptr, false, {}};
    ScopedRef<CFXMLNodeRef> other(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeElement, a.get(), &bare, 1));
    EXPECT_FALSE(CFEqual(node.get(), other.get()));
    EXPECT_EQ(static_cast<const CFXMLElementInfo *>(CFXMLNodeGetInfoPtr(other.get()))->attributes, nullptr);
}

TEST(CFXMLNode, MakesOnlyTheNodesItCanWrite) {
    ScopedRef<CFStringRef> name(newString("n"));
    CFXMLElementInfo element{nullptr, nullptr, false, {}};
    EXPECT_EQ(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeElement, nullptr, &element, 1), nullptr);
    EXPECT_EQ(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeElement, name.get(), nullptr, 1), nullptr);
    for (CFXMLNodeTypeCode type : {0, 3, 8, 9, 10, 13, 14, 15, 16}) {
        EXPECT_EQ(CFXMLNodeCreate(nullptr, type, name.get(), nullptr, 1), nullptr) << type;
    }
    ScopedRef<CFXMLNodeRef> cdata(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeCDATASection, nullptr, nullptr, 1));
    EXPECT_EQ(CFStringGetLength(CFXMLNodeGetString(cdata.get())), 0);
    EXPECT_EQ(CFXMLNodeGetInfoPtr(cdata.get()), nullptr);

    ScopedRef<CFMutableDictionaryRef> map(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    ScopedRef<CFMutableDictionaryRef> notAString(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(map.get(), name.get(), notAString.get());
    element.attributes = map.get();
    EXPECT_EQ(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeElement, name.get(), &element, 1), nullptr);
}
