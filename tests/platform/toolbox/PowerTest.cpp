#include "platform/toolbox/Power.h"

#include "platform/toolbox/internal/PowerReports.h"

#include <gtest/gtest.h>

namespace {

using platform::toolbox::systemActivityReportCount;

// With or without logind on the system bus, a report succeeds and counts.
TEST(Power, EachOverallActivityReportCountsOnceAndOtherSelectorsAreRefused) {
    const UInt64 before = systemActivityReportCount();
    for (int report = 1; report <= 3; ++report) {
        EXPECT_EQ(UpdateSystemActivity(OverallAct), noErr);
        EXPECT_EQ(systemActivityReportCount(), before + UInt64(report));
    }
    for (const UInt8 selector : {1, 2, 255}) {
        EXPECT_EQ(UpdateSystemActivity(selector), paramErr) << int(selector);
    }
    EXPECT_EQ(systemActivityReportCount(), before + 3);
}

} // namespace
