/*
 * Checks that the null guard lets a valid pointer pass and otherwise throws the null-pointer kind
 * with the caller's own name for the value.
 */
#include "tessik/base/Guards.h"

#include "tessik/base/CException.h"
#include "tessik/base/ExceptionKinds.h"

#include <gtest/gtest.h>

TEST(Guards, NullThrowsNamingWhatWasChecked) {
    int value = 0;
    EXPECT_NO_THROW(tessik::throwIfNull(&value, "value"));
    try {
        tessik::throwIfNull(nullptr, "buffer->getBufferPtr()");
        // Reached only if nothing was thrown, which would otherwise pass unnoticed.
        FAIL();
    } catch (const tessik::CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kNullPointer);
        EXPECT_STREQ(e.getMessage(), "Error: buffer->getBufferPtr() is null!");
    }
}
