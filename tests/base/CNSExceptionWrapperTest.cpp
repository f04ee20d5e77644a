/*
 * Checks how convertAndRaise carries a CException over to code that catches NSException. It raises
 * a CNSExceptionWrapper that shows the kind, error and message in its reason text and its userInfo
 * dictionary, and holds a copy of the C++ exception behind pException(). A placeholder raises
 * nothing, and a null pointer is answered with a CException instead.
 */
#include "tessik/base/CNSExceptionWrapper.h"

#include "platform/objc/NSDictionary.h"
#include "platform/objc/NSNumber.h"
#include "platform/objc/NSString.h"
#include "tessik/base/CNSAutoReleasePool.h"
#include "tessik/base/ExceptionKinds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using tessik::CException;
using tessik::CNSAutoReleasePool;

namespace {

CException exceptionOf(uint32_t kind, int32_t error, const char *message) {
    // Going through CExceptionData lets a test set a kind word that has no named constant,
    // together with an error and a message.
    CExceptionData data;
    data.m_type = kind;
    data.m_error = error;
    data.m_message = message;
    return CException(data);
}

// Raises exception through convertAndRaise inside a guarded block and
// returns what the handler caught; the object lives until the caller's pool
// drains.
CNSExceptionWrapper *caughtWrapper(const CException &exception) {
    try {
        // This pool ends while the raised object passes through it, and the wrapper must survive
        // that. Callers keep a pool of their own open for as long as they use the result.
        CNSAutoReleasePool pool;
        tessik::convertAndRaise(&exception);
    } catch (NSException *caught) {
        auto *wrapper = dynamic_cast<CNSExceptionWrapper *>(caught);
        EXPECT_NE(wrapper, nullptr);
        return wrapper;
    }
    ADD_FAILURE() << "nothing was raised";
    return nullptr;
}

std::string text(NSObject *string) {
    // A null or foreign object gives a visible text, so the comparison in the test fails instead
    // of crashing.
    auto *ns = dynamic_cast<NSString *>(string);
    return ns == nullptr ? "(not a string)" : ns->description();
}

long long number(NSDictionary *userInfo, const char *key) {
    NSString *name = NSString::stringWithCString(key);
    auto *value = dynamic_cast<NSNumber *>(userInfo->objectForKey(name));
    name->release();
    // The -1 returned for a missing entry could also be a real value, so the failure recorded here
    // is what tells the two apart.
    EXPECT_NE(value, nullptr) << key;
    return value == nullptr ? -1 : value->longLongValue();
}

} // namespace

TEST(CNSExceptionWrapper, APlaceholderIsNotRaised) {
    const CException placeholder;
    // Code after convertAndRaise goes on running in this case, so callers cannot treat the call as
    // one that does not return.
    EXPECT_NO_THROW(tessik::convertAndRaise(&placeholder));
}

TEST(CNSExceptionWrapper, CarriesTheKindErrorAndMessage) {
    CNSAutoReleasePool outer;
    const CException original = exceptionOf(tessik::kinds::kFileOpen, 2, "x");
    CNSExceptionWrapper *wrapper = caughtWrapper(original);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(text(wrapper->name()), "CNSExceptionWrapper");
    // The kind is printed as one decimal number: bytes 3, 2, 1, 0 make 3 * 16777216 + 2 * 65536 +
    // 1 * 256 = 50462976.
    EXPECT_EQ(text(wrapper->reason()), "type = 50462976, error = 2, message = x");

    NSDictionary *userInfo = wrapper->userInfo();
    ASSERT_NE(userInfo, nullptr);
    EXPECT_EQ(userInfo->count(), 6u);
    EXPECT_EQ(number(userInfo, "type"), 3);
    EXPECT_EQ(number(userInfo, "subtype1"), 2);
    EXPECT_EQ(number(userInfo, "subtype2"), 1);
    EXPECT_EQ(number(userInfo, "subtype3"), 0);
    EXPECT_EQ(number(userInfo, "error"), 2);
    NSString *messageKey = NSString::stringWithCString("message");
    EXPECT_EQ(text(userInfo->objectForKey(messageKey)), "x");
    messageKey->release();

    ASSERT_NE(wrapper->pException(), nullptr);
    EXPECT_NE(wrapper->pException(), &original);
    EXPECT_EQ(wrapper->pException()->getKind().word(), tessik::kinds::kFileOpen);
    EXPECT_EQ(wrapper->pException()->getError(), 2);
    EXPECT_STREQ(wrapper->pException()->getMessage(), "x");
}

TEST(CNSExceptionWrapper, ReasonShowsTheKindUnsignedAndTheErrorSigned) {
    CNSAutoReleasePool outer;
    // 0x8E is é in Mac Roman; the message is no UTF-8, so it is read so.
    CNSExceptionWrapper *wrapper = caughtWrapper(exceptionOf(0x80000001, -5, "caf\x8E"));
    ASSERT_NE(wrapper, nullptr);
    // 0x80000001 is 2147483649 only when read unsigned; as a signed 32-bit number it would print
    // as negative. Its top byte, 0x80, is the type.
    EXPECT_EQ(text(wrapper->reason()), "type = 2147483649, error = -5, message = caf\u00e9");
    EXPECT_EQ(number(wrapper->userInfo(), "type"), 0x80);
    EXPECT_EQ(number(wrapper->userInfo(), "error"), -5);
}

TEST(CNSExceptionWrapper, TheCallersExceptionOutlivesTheWrapper) {
    auto original = std::make_unique<CException>(exceptionOf(tessik::kinds::kParam, 0, "kept"));
    auto *wrapper = new CNSExceptionWrapper(original.get());
    EXPECT_STREQ(wrapper->pException()->getMessage(), "kept");
    // Must free the wrapper's own copy only. If the wrapper owned the pointer it was given, the
    // next line would read freed memory and the unique_ptr would delete it a second time.
    wrapper->release();
    EXPECT_STREQ(original->getMessage(), "kept");

    // The wrapper's copy outlives the caller's exception in turn.
    wrapper = new CNSExceptionWrapper(original.get());
    original.reset();
    EXPECT_STREQ(wrapper->pException()->getMessage(), "kept");
    wrapper->release();
}

TEST(CNSExceptionWrapper, ANullExceptionIsANullPointerError) {
    try {
        // The error is a C++ CException, so a handler for NSException alone would not catch it.
        tessik::convertAndRaise(nullptr);
        FAIL() << "a null exception was accepted";
    } catch (const CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kNullPointer);
        EXPECT_STREQ(e.getMessage(), "Error: exception is null!");
    }
}
