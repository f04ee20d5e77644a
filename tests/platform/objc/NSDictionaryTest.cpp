/*
 * Checks that the dictionary finds entries by equality of keys and holds one reference to each key
 * and value. CTracked values log their destruction, which shows when a replaced or remaining value
 * is let go.
 */
#include "platform/objc/NSMutableDictionary.h"
#include "platform/objc/NSNumber.h"

#include "tests/support/TrackedObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessik::testing::CTracked;

TEST(NSMutableDictionary, FindsValuesUnderEqualKeys) {
    auto *dictionary = new NSMutableDictionary;
    NSNumber *one = NSNumber::numberWithInt(1);
    NSNumber *two = NSNumber::numberWithInt(2);
    dictionary->setObject(two, one);
    EXPECT_EQ(dictionary->count(), 1u);

    // A different object made from another integer type, but equal in value, so a lookup by
    // address would miss it.
    NSNumber *otherOne = NSNumber::numberWithLongLong(1);
    EXPECT_EQ(dictionary->objectForKey(otherOne), two);
    EXPECT_EQ(dictionary->objectForKey(two), nullptr);
    EXPECT_EQ(dictionary->objectForKey(nullptr), nullptr);
    EXPECT_EQ(one->retainCount(), 2);
    EXPECT_EQ(two->retainCount(), 2);

    for (NSObject *object : std::vector<NSObject *>{one, two, otherOne, dictionary}) {
        object->release();
    }
}

TEST(NSMutableDictionary, ReplacingAValueReleasesTheOldOneAndDestructionReleasesAll) {
    std::vector<std::string> log;
    auto *dictionary = new NSMutableDictionary;
    NSNumber *key = NSNumber::numberWithInt(7);
    NSObject *first = new CTracked(log, "first");
    NSObject *second = new CTracked(log, "second");
    dictionary->setObject(first, key);
    first->release();
    // The dictionary now holds the sole reference. Releasing the old value before retaining the
    // new one would destroy the object being stored.
    dictionary->setObject(first, key); // the same value again keeps it
    EXPECT_TRUE(log.empty());

    NSNumber *equalKey = NSNumber::numberWithInt(7);
    // An equal key replaces the value while the stored key object stays, so the count remains 1
    // and equalKey gains no reference.
    dictionary->setObject(second, equalKey);
    second->release();
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    EXPECT_EQ(dictionary->count(), 1u);
    EXPECT_EQ(dictionary->objectForKey(key), second);
    EXPECT_EQ(equalKey->retainCount(), 1); // the first key stays

    dictionary->release();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(key->retainCount(), 1);
    key->release();
    equalKey->release();
}
