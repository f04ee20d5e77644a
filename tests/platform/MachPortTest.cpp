/*
 * Checks port name allocation and destruction, and the error code for each kind of bad argument.
 */
#include "platform/mach/MachPort.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(MachPort, NamesAreUniqueWhileTheyLive) {
    std::set<mach_port_name_t> names;
    for (int i = 0; i < 3; ++i) {
        mach_port_name_t name = MACH_PORT_NULL;
        ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &name), KERN_SUCCESS);
        EXPECT_NE(name, MACH_PORT_NULL);
        // No port is destroyed until the loop ends, so all three names are alive together and a
        // repeated one would make insert report false.
        EXPECT_TRUE(names.insert(name).second);
    }
    for (const mach_port_name_t name : names) {
        EXPECT_EQ(mach_port_destroy(mach_task_self(), name), KERN_SUCCESS);
        // The first destroy ended the name, so a second one must be refused.
        EXPECT_EQ(mach_port_destroy(mach_task_self(), name), KERN_INVALID_NAME);
    }
}

TEST(MachPort, RefusesOtherTasksAndRights) {
    mach_port_name_t name = MACH_PORT_NULL;
    EXPECT_EQ(mach_port_allocate(mach_task_self() + 1, MACH_PORT_RIGHT_RECEIVE, &name), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, nullptr), KERN_INVALID_ARGUMENT);
    // The task and pointer are valid here, so the refusal comes from the right alone.
    EXPECT_EQ(mach_port_allocate(mach_task_self(), 7, &name), KERN_INVALID_VALUE);
    EXPECT_EQ(mach_port_destroy(mach_task_self() + 1, 1), KERN_INVALID_ARGUMENT);
}

} // namespace
