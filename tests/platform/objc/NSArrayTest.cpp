/*
 * Checks an array's order, text form and reference counts, and the checks that end the process on
 * misuse. The factory methods return objects the test owns, so each is released by hand.
 */
#include "platform/objc/NSArray.h"
#include "platform/objc/NSMutableArray.h"
#include "platform/objc/NSNumber.h"
#include "platform/objc/NSString.h"

#include <gtest/gtest.h>

TEST(NSArray, HoldsAReferenceToEachObjectInOrder) {
    NSMutableArray *array = NSMutableArray::array();
    NSNumber *number = NSNumber::numberWithInt(7);
    NSString *text = NSString::stringWithCString("seven");
    array->addObject(number);
    array->addObject(text);
    // One reference from the factory and one from addObject(); releasing the array gives back the
    // second.
    EXPECT_EQ(number->retainCount(), 2);
    EXPECT_EQ(array->count(), 2u);
    EXPECT_EQ(array->objectAtIndex(0), number);
    EXPECT_EQ(array->objectAtIndex(1), text);
    EXPECT_EQ(array->description(), "(\n    7,\n    seven\n)");

    array->release();
    EXPECT_EQ(number->retainCount(), 1);
    number->release();
    text->release();
}

TEST(NSArray, AnEmptyArrayDescribesItselfAsEmptyParentheses) {
    NSMutableArray *array = NSMutableArray::array();
    EXPECT_EQ(array->count(), 0u);
    EXPECT_EQ(array->description(), "()");
    array->release();
}

TEST(NSArrayDeathTest, AnIndexOutsideTheArrayStopsTheProcess) {
    NSMutableArray *array = NSMutableArray::array();
    // EXPECT_DEATH runs the statement in a child process, so the array here stays usable and can
    // be released at the end.
    EXPECT_DEATH(array->objectAtIndex(0), "objectAtIndex:\\] index beyond bounds");
    EXPECT_DEATH(array->addObject(nullptr), "object cannot be nil");
    array->release();
}
