/*
 * Pins down what a CException carries and how it behaves when it is copied, extended and thrown.
 * Kind, error number and message go in through several constructors, and the tests read them back
 * through the getters or getData(). The kind is one word whose highest byte is the type and whose
 * lower bytes are subtypes, so getType() and the byte array are two views of it. The message sits
 * in a bounded buffer of the object's own, which is why both lengths and pointer identity are
 * tested.
 */
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using tessik::testing::systemErrorText;

using tessik::CException;

namespace {} // namespace

TEST(Exception, TypeConstructorAndPlaceholder) {
    CException typed(CException::ExceptionType(3));
    EXPECT_EQ(typed.getKind().word(), tessik::kinds::kIO);
    EXPECT_EQ(typed.getError(), 0);
    EXPECT_STREQ(typed.getMessage(), "");
    EXPECT_EQ(typed.getType(), 3);
    EXPECT_TRUE(typed.notPlaceholder());

    CException placeholder;
    EXPECT_EQ(placeholder.getType(), 0);
    EXPECT_FALSE(placeholder.notPlaceholder());
}

TEST(Exception, KindBytesAreTypeThenSubtypes) {
    // From the highest byte down kFileRename reads 3, 2, 8, 0, that is 0x03020800, and getType()
    // returns the leading 3.
    CException e{CException::ExceptionKind(tessik::kinds::kFileRename)};
    EXPECT_EQ(e.getType(), 3);
    const auto kind = e.getKind();
    EXPECT_EQ(kind.bytes[0], 3);
    EXPECT_EQ(kind.bytes[1], 2);
    EXPECT_EQ(kind.bytes[2], 8);
    EXPECT_EQ(kind.bytes[3], 0);
    EXPECT_EQ(e.getData().m_type, tessik::kinds::kFileRename);
}

TEST(Exception, ConstructorsFillKindErrorAndMessage) {
    CException formatted(CException::kParamError, "newSize is not greater than zero (%d)", -4);
    EXPECT_STREQ(formatted.getMessage(), "newSize is not greater than zero (-4)");
    EXPECT_EQ(formatted.getKind().word(), tessik::kinds::kParam);

    CException withText(CException::kIOError, 42, "pipe read failed");
    EXPECT_EQ(withText.getError(), 42);
    EXPECT_STREQ(withText.getMessage(), "pipe read failed");

    // A null message is accepted and becomes the empty text, with or without an error number, so
    // getMessage() still gives a string that can be read.
    CException nullText(CException::kIOError, 1, nullptr);
    EXPECT_STREQ(nullText.getMessage(), "");
    CException nullKindText(CException::ExceptionKind(tessik::kinds::kFileOpen), nullptr);
    EXPECT_STREQ(nullKindText.getMessage(), "");

    // With a type and an error number but no text, the constructor fetches the system's text for
    // that number itself.
    CException system(CException::ExceptionType(5), ECONNREFUSED);
    EXPECT_EQ(system.getError(), ECONNREFUSED);
    EXPECT_EQ(system.getMessage(), systemErrorText(ECONNREFUSED));

    CException kindText(CException::ExceptionKind(tessik::kinds::kFileRead), "read failed");
    EXPECT_EQ(kindText.getKind().word(), tessik::kinds::kFileRead);
    EXPECT_STREQ(kindText.getMessage(), "read failed");
}

TEST(Exception, SystemErrorReplacesTheMessageAndTakesAppendedText) {
    tessik::CIOException e(CException::ExceptionKind(tessik::kinds::kFifo), "old text");
    // The order matters: the system text replaces whatever is there, so text appended before this
    // call would be lost.
    e.setSystemErrorAndMessage(ENOENT);
    e.concatMessage("Failed to open pipe %s", "/tmp/x");
    EXPECT_EQ(e.getError(), ENOENT);
    EXPECT_EQ(e.getMessage(), systemErrorText(ENOENT) + "Failed to open pipe /tmp/x");
}

TEST(Exception, MessageBounds) {
    const std::string longText(2000, 'a');
    // Copied text may fill 1023 characters, 1024 bytes with its terminator, while formatted and
    // appended text stops at 1022.
    CException copied(CException::ExceptionKind(tessik::kinds::kParam), longText.c_str());
    EXPECT_EQ(std::strlen(copied.getMessage()), 1023u);

    struct Case {
        size_t initial;
        size_t expected;
    } cases[] = {{1020, 1022}, {1021, 1022}, {1022, 1022}, {1023, 1023}, {0, 5}};
    // Appending five characters to 1020 leaves room for two, giving 1022; at 1021 one fits and at
    // 1022 none. A copied text of 1023 is already past the append limit and has to stay whole.
    for (const auto &c : cases) {
        CException e(CException::ExceptionKind(tessik::kinds::kParam), std::string(c.initial, 'b').c_str());
        e.concatMessage("%s", "12345");
        EXPECT_EQ(std::strlen(e.getMessage()), c.expected) << "initial " << c.initial;
    }

    CException formatted(CException::kParamError, "%s", longText.c_str());
    EXPECT_EQ(std::strlen(formatted.getMessage()), 1022u);
}

TEST(Exception, CopiesAndAssignmentCopyTextButNotTheSilentFlag) {
    CException original(CException::kIOError, 5, "message");
    original.setSilentException(true);
    CException copy(original);
    EXPECT_FALSE(copy.isSilentException());
    EXPECT_STREQ(copy.getMessage(), "message");
    // Different addresses show that the copy has its own buffer. m_message has to point into that
    // buffer; a plain member-wise copy would leave it on the original's text.
    EXPECT_NE(copy.getMessage(), original.getMessage());
    EXPECT_EQ(copy.getData().m_message, copy.getMessage());

    CException assigned;
    // Both sides are silent before the assignment, so the false afterwards shows that assigning
    // clears the flag rather than copying it or leaving it alone.
    assigned.setSilentException(true);
    assigned = original;
    EXPECT_FALSE(assigned.isSilentException());
    EXPECT_EQ(assigned.getError(), 5);
    CException &alias = assigned;
    // This is a self-assignment: clearing the target before reading the source would lose the
    // text.
    assigned = alias;
    EXPECT_STREQ(assigned.getMessage(), "message");
}

TEST(Exception, ThrowSlicesToTheBaseType) {
    try {
        // Throw() throws a plain CException, so handlers for the subclass do not match and callers
        // must tell kinds apart by getKind(). The subclass handler comes first because the base
        // handler would otherwise catch both.
        tessik::CNullPointerException(CException::kNullPointerError, "Error: %s is null!", "m_str").Throw();
    } catch (const tessik::CNullPointerException &) {
        FAIL() << "the subclass travelled";
    } catch (const CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kNullPointer);
        EXPECT_STREQ(e.getMessage(), "Error: m_str is null!");
    }
    // CFileException is an IO exception where it is built.
    tessik::CFileException file{CException::ExceptionKind(tessik::kinds::kFileOpen)};
    const tessik::CIOException &io = file;
    EXPECT_EQ(io.getType(), CException::kIOError);
}

TEST(Exception, ConstructAndThrowMarksARemoteException) {
    CExceptionData data;
    data.m_type = tessik::kinds::kPeer;
    data.m_error = -9074;
    data.m_message = "handler failed";
    try {
        // The suffix " (remote exception)" is added to the text, while kind and error arrive as
        // given.
        CException::constructAndThrow(data, __FILE__, __LINE__);
    } catch (const CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kPeer);
        EXPECT_EQ(e.getError(), -9074);
        EXPECT_STREQ(e.getMessage(), "handler failed (remote exception)");
    }
}

TEST(ExceptionDeathTest, TerminateHandlerEndsTheProcessAbnormally) {
    // EXPECT_DEATH runs its statement in a child process, so the test program survives. The
    // handler is reached once through std::terminate() and once directly, since it must not return
    // in either case.
    EXPECT_DEATH(
        {
            CException::InstallTerminateHandler();
            std::terminate();
        },
        "");
    EXPECT_DEATH(CException::terminateHandler(), "");
}
