/*
 * Checks that an exception object is thrown as a pointer to itself, keeps its name, reason and
 * user info, and is raised by the dictionary for null entries. An autorelease pool owns the
 * exceptions, so catching code does not release them.
 */
#include "platform/objc/NSException.h"
#include "platform/objc/NSAutoreleasePool.h"
#include "platform/objc/NSMutableDictionary.h"
#include "platform/objc/NSNumber.h"
#include "platform/objc/NSString.h"

#include <gtest/gtest.h>

TEST(NSException, RaiseThrowsTheObjectItself) {
    NSAutoreleasePool pool;
    NSString *name = NSString::stringWithCString("Name");
    NSString *reason = NSString::stringWithCString("why");
    auto *userInfo = new NSMutableDictionary;
    auto *exception = new NSException(name, reason, userInfo);
    EXPECT_EQ(name->retainCount(), 2);
    EXPECT_EQ(userInfo->retainCount(), 2);
    // Done before raise(), because control does not come back here afterwards. The pool then holds
    // the exception until the drain below.
    exception->autorelease();
    try {
        exception->raise();
    } catch (NSException *caught) {
        EXPECT_EQ(caught, exception);
        EXPECT_EQ(caught->name(), name);
        EXPECT_EQ(caught->reason(), reason);
        EXPECT_EQ(caught->userInfo(), userInfo);
        EXPECT_EQ(caught->description(), "why");
    }
    pool.drain();
    // The drain destroyed the exception, which gave back its references and left the test's own.
    EXPECT_EQ(name->retainCount(), 1);
    EXPECT_EQ(userInfo->retainCount(), 1);
    for (NSObject *object :
         {static_cast<NSObject *>(name), static_cast<NSObject *>(reason), static_cast<NSObject *>(userInfo)}) {
        object->release();
    }
}

TEST(NSException, ANullDictionaryEntryIsAnInvalidArgument) {
    NSAutoreleasePool pool;
    auto *dictionary = new NSMutableDictionary;
    NSNumber *key = NSNumber::numberWithInt(1);
    for (auto [object, entryKey] : {std::pair<NSObject *, NSObject *>{nullptr, key}, {key, nullptr}}) {
        try {
            dictionary->setObject(object, entryKey);
            // Reached only when setObject() returns without throwing.
            ADD_FAILURE() << "a null entry was stored";
        } catch (NSException *caught) {
            // Compares the name by value, so it need not be the same string object.
            EXPECT_TRUE(CFEqual(caught->name(), NSInvalidArgumentException));
            EXPECT_EQ(caught->userInfo(), nullptr);
        }
    }
    // Neither refused call left an entry behind, even though each had one valid half.
    EXPECT_EQ(dictionary->count(), 0u);
    key->release();
    dictionary->release();
}
