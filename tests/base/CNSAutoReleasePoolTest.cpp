/*
 * Checks that nested CNSAutoReleasePool guards work as a stack: an autoreleased object goes to the
 * innermost open guard, which releases its objects in reverse order when its scope ends. The log
 * that the CTracked objects write to shows when and in what order they go.
 */
#include "tessik/base/CNSAutoReleasePool.h"

#include "platform/objc/NSObject.h"

#include "tests/support/TrackedObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessik::CNSAutoReleasePool;

using tessik::testing::CTracked;

TEST(CNSAutoReleasePool, NestedGuardsReleaseTheirOwnObjectsWhenTheyEnd) {
    std::vector<std::string> log;
    const int depth = NSAutoreleasePool::depth();
    {
        CNSAutoReleasePool outer;
        (new CTracked(log, "outer"))->autorelease();
        {
            CNSAutoReleasePool inner;
            EXPECT_EQ(NSAutoreleasePool::depth(), depth + 2);
            (new CTracked(log, "inner"))->autorelease();
            (new CTracked(log, "inner, later"))->autorelease();
        }
        EXPECT_EQ(log, (std::vector<std::string>{"inner, later", "inner"}));
        (new CTracked(log, "outer, later"))->autorelease();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"inner, later", "inner", "outer, later", "outer"}));
    EXPECT_EQ(NSAutoreleasePool::depth(), depth);
}
