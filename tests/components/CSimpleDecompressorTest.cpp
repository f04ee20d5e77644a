/*
 * Sends component requests to a decompressor that records its calls, and checks how
 * CSimpleDecompressor's dispatch answers them. The fixture registers one factory for the process
 * and opens a new instance for each test; the tests then reach the C++ object behind the instance
 * to read its calls or to make it throw. A request is therefore checked from both sides, by its
 * answer and by the operation it led to. Exceptions are followed the same way, to see which become
 * error numbers in the dispatch and which go on to the component entry.
 */
#include "tessik/components/CSimpleDecompressor.h"

#include "platform/movies/ComponentCalls.h"
#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "platform/movies/MoviesErrors.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tests/support/ComponentRequests.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace tessik;
using tessik::testing::ExpectedRequest;
using tessik::testing::expectRequests;
using tessik::testing::sendRequest;

namespace {

constexpr OSType kRecordingType = FourCC("tstd");
// The one selector the recording decompressor claims through
// subComponentCanDo.
constexpr short kOwnSelector = 0x20;

// A decompressor that notes each operation it gets.
class RecordingDecompressor : public CSimpleDecompressor, public tessik::testing::CallRecorder {
  public:
    using CSimpleDecompressor::CSimpleDecompressor;

    // Claims a selector outside the dispatch's own, so the can-do test can show that the subclass
    // is asked too.
    ComponentResult subComponentCanDo(short selector) override { return selector == kOwnSelector ? 1 : 0; }
    ComponentResult preDecompress(CodecDecompressParams *params) override { return note("preDecompress", params); }
    ComponentResult bandDecompress(CodecDecompressParams *params) override { return note("bandDecompress", params); }
    ComponentResult getCodecInfo(CodecInfo *info) override { return note("getCodecInfo", info); }
};

class RecordingFactory : public CComponentObject::CComponentObjectFactory {
  public:
    RecordingFactory()
        : CComponentObjectFactory(
              ComponentDescription{CSimpleDecompressor::componentType, kRecordingType, FourCC("tsik"), 0, 0}) {}
    CComponentObject *makeInstance(ComponentInstance instance) override { return new RecordingDecompressor(instance); }
};

class CSimpleDecompressorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(EnterMovies(), noErr);
        // Both are static: the registered factory has to outlive every test, and the initialiser
        // of the flag registers it only once however many tests run.
        static RecordingFactory factory;
        static const bool registered = (CComponentObject::sRegister(&factory), true);
        (void)registered;
        m_instance = OpenDefaultComponent(CSimpleDecompressor::componentType, kRecordingType);
        ASSERT_NE(m_instance, nullptr);
    }

    void TearDown() override {
        // Google Test calls TearDown even when an assertion in SetUp failed, so the instance may
        // still be null.
        if (m_instance != nullptr) {
            CloseComponent(m_instance);
        }
    }

    RecordingDecompressor &decompressor() const {
        // reinterpret_cast adjusts no address, so the stored pointer must be that of the whole
        // object. Keep CSimpleDecompressor the first base, ahead of CallRecorder.
        return *reinterpret_cast<RecordingDecompressor *>(GetComponentInstanceStorage(m_instance));
    }

    ComponentInstance m_instance = nullptr;
};

TEST_F(CSimpleDecompressorTest, TheComponentTypeIsImdc) {
    EXPECT_EQ(CSimpleDecompressor::componentType, FourCC("imdc"));
}

TEST_F(CSimpleDecompressorTest, AnswersEverySelectorAsItsTableSays) {
    // Each row is the selector, its parameters, the call expected in the record and the answer.
    // The record shows the parameter in decimal, so 0x1000 becomes "getCodecInfo 4096"; an empty
    // text means that no operation is called, as for 7, which still answers noErr.
    const std::vector<ExpectedRequest> table = {
        {0, {0x1000}, "getCodecInfo 4096", noErr},
        {5, {0x2000}, "preDecompress 8192", noErr},
        {6, {0x3000}, "bandDecompress 12288", noErr},
        {7, {0x4000}, "", noErr},
        // The compression requests.
        {1, {0x4000}, "", codecUnimpErr},
        {2, {}, "", codecUnimpErr},
        {3, {}, "", codecUnimpErr},
        {4, {}, "", codecUnimpErr},
        {8, {}, "", codecUnimpErr},
        {9, {}, "", codecUnimpErr},
        {10, {}, "", codecUnimpErr},
        // Above 10, as an unsigned 16-bit value.
        {11, {0x4000}, "", paramErr},
        {0x50F, {0x4000}, "", paramErr},
        {0x7FFF, {}, "", paramErr},
        {kComponentTargetSelect, {0x4000}, "", paramErr},
        // An operation's request without its parameter: nothing is called.
        {0, {}, "", paramErr},
        {6, {}, "", paramErr},
    };
    expectRequests(m_instance, decompressor(), table);
}

TEST_F(CSimpleDecompressorTest, CanDoClaimsTheDecompressionRequestsAndWhatTheSubclassClaims) {
    // Kept apart from the dispatch table because claiming and answering differ: 7 is answered but
    // not claimed, 0x50F claimed but refused.
    const struct {
        short selector;
        ComponentResult expected;
    } table[] = {
        {0, 1},
        {5, 1},
        {6, 1},
        // Claimed although the dispatch answers it -50.
        {0x50F, 1},
        // Claimed by the subclass.
        {kOwnSelector, 1},
        // Answered, but not claimed.
        {7, 0},
        {3, 0},
        {0x50E, 0},
        {kComponentTargetSelect, 0},
        // The component entry's own.
        {kComponentOpenSelect, 1},
        {kComponentVersionSelect, 1},
    };
    for (const auto &row : table) {
        EXPECT_EQ(ComponentFunctionImplemented(m_instance, row.selector), row.expected) << std::hex << row.selector;
    }
}

// An exception of the kind word, error number and message.
CException exceptionOf(uint32_t kind, int32_t error) {
    CExceptionData data;
    data.m_type = kind;
    data.m_error = error;
    data.m_message = "refused by the test";
    return CException(data);
}

TEST_F(CSimpleDecompressorTest, AFrameworkExceptionAnswersItsErrorNumber) {
    // The error number decides the answer, not the kind. Number 0 would read as success, so it
    // becomes paramErr.
    const struct {
        const char *what;
        CException thrown;
        ComponentResult answer;
    } table[] = {
        {"a parameter exception of -108", exceptionOf(kinds::kParam, -108), -108},
        {"error number 0", exceptionOf(kinds::kParam, 0), paramErr},
        // Not -34, as the component entry answers this kind.
        {"the no-space kind with -39", exceptionOf(kinds::kDeviceFull, -39), -39},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        // Holds row by reference, so it is good only for this round; the next round replaces it,
        // and no request may be sent after the loop.
        decompressor().beforeEach = [&] { row.thrown.Throw(); };
        for (const SInt16 selector : {0, 5, 6}) {
            EXPECT_EQ(sendRequest(m_instance, selector, {0x1000}), row.answer) << selector;
        }
    }
    // The hook throws before the call is noted, so nothing is recorded.
    EXPECT_TRUE(decompressor().calls.empty());
}

TEST_F(CSimpleDecompressorTest, OtherExceptionsPassOutToTheComponentEntry) {
    decompressor().beforeEach = [] { throw std::runtime_error("not a framework exception"); };
    // Built by hand to call the dispatch directly, without the component entry around it, which
    // would catch the exception.
    platform::movies::ComponentRequest<1> request;
    request.what = kImageCodecBandDecompressSelect;
    EXPECT_THROW(decompressor().subComponentMainEntry(reinterpret_cast<ComponentParameters *>(&request)),
                 std::runtime_error);
    // The entry stops it: the caller of the request gets a result.
    ComponentResult answer = noErr;
    // The answer starts as noErr, so the paramErr below can only come from the entry.
    EXPECT_NO_THROW(answer = sendRequest(m_instance, kImageCodecBandDecompressSelect, {0x1000}));
    EXPECT_EQ(answer, paramErr);
}

} // namespace
