/*
 * Checks that the throw helpers fill in an exception's kind, error number and message, and that a
 * swallowed exception is printed to standard error after the place that swallowed it. The throwing
 * tests pass a captureless lambda to caught, which returns the exception so that its parts can be
 * compared after the catch.
 */
#include "tessik/base/internal/SystemError.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tests/support/CapturedOutput.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using tessik::CException;

namespace {

CException caught(void (*raise)()) {
    try {
        raise();
    } catch (const CException &e) {
        return e;
    }
    // Reached when raise returns normally. The failure is recorded without ending the test, so a
    // default exception is returned for the caller's checks.
    ADD_FAILURE() << "nothing thrown";
    return CException();
}

} // namespace

TEST(SystemError, ASystemErrorDescribesTheNumberBeforeTheText) {
    const CException e = caught([] {
        tessik::internal::throwSystemError<tessik::CFileException>(tessik::kinds::kFileSeek, ENOENT, "at %d", 7);
    });
    EXPECT_EQ(e.getKind().word(), tessik::kinds::kFileSeek);
    EXPECT_EQ(e.getError(), ENOENT);
    EXPECT_EQ(e.getMessage(), tessik::testing::systemErrorText(ENOENT) + "at 7");
}

TEST(SystemError, AFailureWithoutANumberIsTheTextAlone) {
    const CException e =
        caught([] { tessik::internal::throwFailure<tessik::CIOException>(tessik::kinds::kFifo, "frame %s", "lost"); });
    EXPECT_EQ(e.getKind().word(), tessik::kinds::kFifo);
    EXPECT_EQ(e.getError(), 0);
    EXPECT_STREQ(e.getMessage(), "frame lost");
}

TEST(SystemError, ASwallowedExceptionIsReportedWithWhereItWasSwallowed) {
    tessik::testing::CapturedOutput output;
    tessik::internal::reportSwallowedException("~CWorker", CException(tessik::kinds::kThread, "still held"));
    EXPECT_EQ(output.standardError(), "~CWorker: still held\n");
}
