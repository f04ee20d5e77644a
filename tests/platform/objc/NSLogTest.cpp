/*
 * Captures standard error to check the form of logged lines: a time stamp, the process name with
 * two numbers, then the message. Nothing may reach standard output.
 */
#include "tests/support/CapturedOutput.h"

#include "platform/objc/NSLog.h"
#include "platform/objc/NSNumber.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using tessik::testing::CapturedOutput;

TEST(NSLog, WritesOneTimestampedLinePerMessage) {
    NSNumber *number = NSNumber::numberWithInt(42);
    // Must exist before the first NSLog call, or that line would escape the capture.
    CapturedOutput output;
    NSLog("value %@ at 0x%lx", number, 0xabcUL);
    NSLog("already ended\n");
    NSLog("%@", static_cast<NSNumber *>(nullptr));
    number->release();

    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                              "tests_platform\\[[0-9]+:[0-9]+\\] ";
    // A message that already ends in a newline gets no second one, and a null object prints as
    // (null).
    EXPECT_THAT(output.standardError(), ::testing::MatchesRegex(stamp + "value 42 at 0xabc\n" + stamp +
                                                                "already ended\n" + stamp + "\\(null\\)\n"));
    EXPECT_EQ(output.standardOutput(), "");
}

TEST(NSLog, AFormatItCannotFollowIsLoggedAsItStands) {
    CapturedOutput output;
    // %n would normally write through a pointer argument, and none is passed here. The format is
    // expected as plain text behind the stamp.
    NSLog("%n");
    EXPECT_NE(output.standardError().find("] %n\n"), std::string::npos) << output.standardError();
}
