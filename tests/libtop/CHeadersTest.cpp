/*
 * Runs the C caller under GoogleTest and expects its zero result.
 */
#include <gtest/gtest.h>

extern "C" int libtop_test_c_callers(void);

namespace {

TEST(CHeaders, CallableFromC) { EXPECT_EQ(libtop_test_c_callers(), 0); }

} // namespace
