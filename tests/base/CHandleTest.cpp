/*
 * Checks that CHandle allocates a handle of the requested size, owns it, and throws when none can
 * be made. The handle is a pointer to a pointer, so its value stays the same while the block it
 * leads to may move.
 */
#include "tessik/base/CHandle.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/ExceptionKinds.h"

#include <gtest/gtest.h>

#include <cstring>

using tessik::CException;
using tessik::CHandle;
using tessik::CSharedObjectRef;

TEST(CHandle, OwnsAHandleOfTheGivenSize) {
    CSharedObjectRef<CHandle> empty = new CHandle(0);
    // Size zero still gives a real handle; null would mean failure.
    ASSERT_NE(empty->getHandle(), nullptr);
    EXPECT_EQ(GetHandleSize(empty->getHandle()), 0);

    CSharedObjectRef<CHandle> name = new CHandle(4);
    Handle handle = name->getHandle();
    EXPECT_EQ(GetHandleSize(handle), 4);
    std::memcpy(*handle, "\003abc", 4);
    SetHandleSize(handle, 8);
    EXPECT_EQ(name->getHandle(), handle);
    // Dereferences again, as growing from 4 to 8 bytes may have moved the block.
    EXPECT_EQ(std::memcmp(*name->getHandle(), "\003abc", 4), 0);
    // The last reference disposes of the handle; the sanitizer build sees a leak otherwise.
}

TEST(CHandle, AHandleThatCannotBeMadeThrows) {
    try {
        CHandle handle(-1);
        FAIL() << "a negative size made a handle";
    } catch (const CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kNullPointer);
        EXPECT_STREQ(e.getMessage(), "Error: m_handle is null!");
    }
}
