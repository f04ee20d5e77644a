/*
 * Checks a map from text keys to shared values: which insert wins, who holds references, and what
 * the lookups by kind return. A plain lookup hands back the stored object, lookupString its text
 * and lookupNumber the object only if it is a number. Keys can also be given as NSString objects.
 */
#include "tessik/base/CDataValueMap.h"

#include "platform/objc/NSString.h"
#include "tessik/base/CNumberClasses.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

using tessik::testing::thrown;

using namespace tessik;

namespace {

CStringRef string(const char *text) { return new CString(text, kCFStringEncodingUTF8); }

// A value without text.
class Opaque : public CDataValue {};

} // namespace

TEST(CDataValueMap, TheFirstInsertOfAKeyStays) {
    CSharedObjectRef<CDataValueMap> map = new CDataValueMap;
    const CDataValueRef first = new CInt(1);
    map->insert("key", first);
    map->insert("key", CDataValueRef(new CInt(2)));
    EXPECT_EQ(map->lookup("key").get(), first.get());
    // One reference is held here and one by the map. Destroying the map gives its reference back,
    // so the count drops to 1.
    EXPECT_EQ(first->CountReferences(), 2); // the map holds one reference
    map = nullptr;
    EXPECT_EQ(first->CountReferences(), 1);
}

TEST(CDataValueMap, LookupsByKind) {
    CDataValueMap map;
    const CDataValueRef text = string("text");
    const CDataValueRef real = new CDouble(2.5);
    map.insert("seven", CDataValueRef(new CInt(7)));
    map.insert("text", text);
    map.insert("real", real);
    map.insert("none", CDataValueRef());
    map.insert("Real", CDataValueRef(new CInt(9)));

    EXPECT_STREQ(map.lookupString("seven")->getUTF8Ptr(), "7");
    const CStringRef copy = map.lookupString("text");
    EXPECT_STREQ(copy->getUTF8Ptr(), "text");
    // lookupString makes a new string even when the stored value is one already, while
    // lookupNumber hands out the stored object itself.
    EXPECT_NE(copy.get(), text.get());
    EXPECT_TRUE(map.lookupNumber("text").isNull());
    EXPECT_EQ(map.lookupNumber("real").get(), real.get());
    EXPECT_EQ(map.lookupNumber("Real")->toInt(), 9); // keys differ in case: two entries
    EXPECT_STREQ(map.lookupString("real")->getUTF8Ptr(), "2.5");

    // A null value under a key and a missing key look alike to these lookups.
    for (const char *key : {"none", "absent"}) {
        EXPECT_TRUE(map.lookup(key).isNull());
        EXPECT_TRUE(map.lookupString(key).isNull());
        EXPECT_TRUE(map.lookupNumber(key).isNull());
    }
    // A value that cannot be turned into text throws, so a null result never stands for a failed
    // conversion here.
    map.insert("opaque", CDataValueRef(new Opaque));
    EXPECT_EQ(thrown([&] { map.lookupString("opaque"); }),
              "0x01000000 this type of conversion cannot be made for this object");
}

TEST(CDataValueMap, ObjectFrameworkKeysFindByteKeys) {
    CDataValueMap map;
    map.insert("clip", string("Opening"));
    NSString *key = NSString::stringWithCString("clip");
    EXPECT_STREQ(map.lookupNSString(key)->getUTF8Ptr(), "Opening");
    key->release();
    EXPECT_EQ(thrown([&] { map.lookupNSString(nullptr); }), "0x02000000 Error: this is null!");
}
