/*
 * Tests how a derived media handler divides requests between its own operations and the generic
 * handler it opens as a delegate. Two records are compared: the calls noted in the handler object,
 * and the requests that reached the delegate, which are kept outside the object and emptied when
 * taken. The fixture sets the requests made during construction aside, so a test starts with an
 * empty delegate record. Teardown closes the handler, resets the delegate's can-do answers and
 * empties the record again.
 */
#include "tessik/components/CDerivedMediaHandler.h"

#include "platform/movies/ComponentCalls.h"
#include "platform/movies/MoviesTesting.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tests/support/ComponentRequests.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace tessik;
using platform::movies::testing::MediaHandlerRequest;
using platform::movies::testing::takeGenericMediaHandlerRequests;
using tessik::testing::ExpectedRequest;
using tessik::testing::expectRequests;
using tessik::testing::sendRequest;

namespace {

constexpr OSType kRecordingType = FourCC("tstm");
// The one selector the recording handler claims through subComponentCanDo.
constexpr short kOwnSelector = 0x530;

// A derived handler that notes each operation it gets. hasCharacteristic is
// left to the base.
class RecordingMediaHandler : public CDerivedMediaHandler, public tessik::testing::CallRecorder {
  public:
    using CDerivedMediaHandler::CDerivedMediaHandler;

    ComponentResult subComponentCanDo(short selector) override { return selector == kOwnSelector ? 1 : 0; }
    ComponentResult idle(TimeValue atMediaTime, int32_t flagsIn, int32_t *flagsOut,
                         const TimeRecord *movieTime) override {
        return note("idle", atMediaTime, flagsIn, flagsOut, movieTime);
    }
    ComponentResult targetSelect(ComponentInstance target) override {
        // Noted first, then handed to the base, which keeps the new target and passes it to the
        // delegate. Without the base call the target tests would see neither.
        note("targetSelect", target);
        return CDerivedMediaHandler::targetSelect(target);
    }
    ComponentResult setDimensions(Fixed width, Fixed height) override { return note("setDimensions", width, height); }
    ComponentResult initialize(GetMovieCompleteParams *params) override { return note("initialize", params); }
    ComponentResult setMatrix(MatrixRecord *matrix) override { return note("setMatrix", matrix); }
    ComponentResult setGWorld(CGrafPtr port, GDHandle device) override {
        // The base call stores the port and device and raises the changed flag; noting alone would
        // leave all three as they were.
        note("setGWorld", port, device);
        return CDerivedMediaHandler::setGWorld(port, device);
    }
    ComponentResult setClipRegion(RgnHandle region) override {
        note("setClipRegion", region);
        return clipAnswer;
    }
    ComponentResult getNextStepTime(int16_t flags, TimeValue mediaTimeIn, TimeValue *mediaTimeOut,
                                    Fixed rate) override {
        return note("getNextStepTime", flags, mediaTimeIn, mediaTimeOut, rate);
    }

    // 0 lets a clip request go on to the delegate and 1 stops it there. The using lines that
    // follow make fields of the base public here, so the tests can read and reset them.
    ComponentResult clipAnswer = 0;
    using CDerivedMediaHandler::m_device;
    using CDerivedMediaHandler::m_gWorldChanged;
    using CDerivedMediaHandler::m_port;
    using CDerivedMediaHandler::m_target;
};

class RecordingFactory : public CComponentObject::CComponentObjectFactory {
  public:
    RecordingFactory()
        : CComponentObjectFactory(
              ComponentDescription{CDerivedMediaHandler::componentType, kRecordingType, FourCC("tsik"), 0, 0}) {}
    CComponentObject *makeInstance(ComponentInstance instance) override { return new RecordingMediaHandler(instance); }
};

// Enters the toolkit and registers the recording handler, once.
void registerRecordingHandler() {
    // A failed ASSERT returns from this function only, not from the test that called it.
    ASSERT_EQ(EnterMovies(), noErr);
    static RecordingFactory factory;
    // The fixture calls this function for every test; the static initializer keeps the factory
    // from being registered again.
    static const bool registered = (CComponentObject::sRegister(&factory), true);
    (void)registered;
}

// Keeps the order of arrival, so a comparison checks both which requests reached the delegate and
// in what sequence.
std::vector<SInt16> selectorsOf(const std::vector<MediaHandlerRequest> &requests) {
    std::vector<SInt16> selectors;
    for (const MediaHandlerRequest &request : requests) {
        selectors.push_back(request.selector);
    }
    return selectors;
}

// Not an open component, just a recognisable value to store, pass along and compare. Sending a
// request to it would use an invalid address.
ComponentInstance fakeInstance(uintptr_t value) { return reinterpret_cast<ComponentInstance>(value); }

class CDerivedMediaHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registerRecordingHandler();
        m_instance = OpenDefaultComponent(CDerivedMediaHandler::componentType, kRecordingType);
        ASSERT_NE(m_instance, nullptr);
        // Taking the requests also empties the record, so what a test takes later comes from its
        // own requests. The copy is kept for the test of the target chain.
        m_constructionRequests = takeGenericMediaHandlerRequests();
    }

    void TearDown() override {
        // Null after a failed open, or when a test has closed the handler itself.
        if (m_instance != nullptr) {
            CloseComponent(m_instance);
        }
        platform::movies::testing::resetGenericMediaHandlerCanDo();
        // Comes after the close, which leaves a request of its own in the record that the next
        // test must not find.
        takeGenericMediaHandlerRequests();
    }

    RecordingMediaHandler &handler() const {
        // The cast adjusts no address, so it depends on the storage holding the start of the
        // object and on the component base being listed before the recorder.
        return *reinterpret_cast<RecordingMediaHandler *>(GetComponentInstanceStorage(m_instance));
    }

    ComponentInstance m_instance = nullptr;
    std::vector<MediaHandlerRequest> m_constructionRequests;
};

TEST_F(CDerivedMediaHandlerTest, AnswersItsOwnRequestsThroughItsOperations) {
    // Each row has a selector, its parameters, the call that should be noted and the answer.
    // Parameters are noted in decimal, so 0x1234 shows as 4660, and the -0x10000 row shows that a
    // negative Fixed keeps its sign as -65536.
    const std::vector<ExpectedRequest> table = {
        {kComponentTargetSelect, {0x1234}, "targetSelect 4660", noErr},
        {0x501, {0x1000}, "initialize 4096", noErr},
        {0x503, {600, 3, 0x2000, 0x3000}, "idle 600 3 8192 12288", noErr},
        {0x50C, {0x4000, 0x5000}, "setGWorld 16384 20480", noErr},
        {0x50D, {0x1400000, -0x10000}, "setDimensions 20971520 -65536", noErr},
        {0x50F, {0x6000}, "setMatrix 24576", noErr},
        {0x522, {-2, 900, 0x7000, 0x10000}, "getNextStepTime -2 900 28672 65536", noErr},
        // Too few parameters: nothing is called.
        {0x503, {600, 3}, "", paramErr},
        {0x522, {}, "", paramErr},
    };
    expectRequests(m_instance, handler(), table);
    // Of these, only the target request reaches the delegate.
    EXPECT_EQ(selectorsOf(takeGenericMediaHandlerRequests()), std::vector<SInt16>{kComponentTargetSelect});
}

TEST_F(CDerivedMediaHandlerTest, SetGWorldKeepsPortAndDeviceAndRaisesTheChangedFlag) {
    RecordingMediaHandler &object = handler();
    EXPECT_EQ(object.m_gWorldChanged, 1);
    EXPECT_EQ(object.m_port, nullptr);
    EXPECT_EQ(object.m_device, nullptr);
    // The flag is already 1 after construction, so it has to be cleared before the request can be
    // seen to raise it.
    object.m_gWorldChanged = 0;
    EXPECT_EQ(sendRequest(m_instance, 0x50C, {0x4000, 0x5000}), noErr);
    EXPECT_EQ(object.m_gWorldChanged, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object.m_port), 0x4000u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object.m_device), 0x5000u);
}

TEST_F(CDerivedMediaHandlerTest, ClipRegionReachesTheDelegateOnlyWhenNotHandled) {
    for (const ComponentResult handled : {0, 1}) {
        handler().clipAnswer = handled;
        // Emptied each round, or the second comparison would find the first round's call as well.
        handler().calls.clear();
        // The answer is noErr in both rounds: the operation's 1 means handled and is not passed to
        // the caller as a result.
        EXPECT_EQ(sendRequest(m_instance, 0x50E, {0x8000}), noErr);
        EXPECT_EQ(handler().calls, std::vector<std::string>{"setClipRegion 32768"});
        const std::vector<SInt16> delegated = selectorsOf(takeGenericMediaHandlerRequests());
        EXPECT_EQ(delegated, handled ? std::vector<SInt16>{} : std::vector<SInt16>{0x50E}) << handled;
    }
}

TEST_F(CDerivedMediaHandlerTest, PassesOtherRequestsToTheDelegate) {
    const struct {
        SInt16 selector;
        ComponentResult answer;
    } table[] = {
        {0x504, noErr},
        {0x500, noErr},
        {0x700, badComponentSelector},
        {3, badComponentSelector},
    };
    for (const auto &row : table) {
        // The last two rows are refused by the delegate, not by the derived handler, and that
        // refusal comes back unchanged; the next check shows that the delegate did get the
        // request.
        EXPECT_EQ(sendRequest(m_instance, row.selector, {1, 2, 3}), row.answer) << std::hex << row.selector;
        EXPECT_EQ(selectorsOf(takeGenericMediaHandlerRequests()), std::vector<SInt16>{row.selector});
    }
    EXPECT_TRUE(handler().calls.empty());
}

TEST_F(CDerivedMediaHandlerTest, UnimplementedCharacteristicAnswersFalse) {
    // Starts at 1, so the 0 below must have been written by the request.
    unsigned char hasIt = 1;
    EXPECT_EQ(sendRequest(m_instance, 0x51A, {long(FourCC("eyes")), long(reinterpret_cast<uintptr_t>(&hasIt))}), noErr);
    EXPECT_EQ(hasIt, 0);
    EXPECT_TRUE(takeGenericMediaHandlerRequests().empty());
}

TEST_F(CDerivedMediaHandlerTest, TargetChainsThroughTheDelegate) {
    // Construction: the delegate was opened, then told to address the
    // derived handler.
    ASSERT_EQ(selectorsOf(m_constructionRequests), (std::vector<SInt16>{kComponentOpenSelect, kComponentTargetSelect}));
    EXPECT_EQ(m_constructionRequests[1].target, m_instance);
    EXPECT_EQ(handler().m_target, m_instance);

    // Any request that is passed on will do here: the delegate's record includes the target it
    // held at that moment.
    EXPECT_EQ(sendRequest(m_instance, 0x504, {}), noErr);
    std::vector<MediaHandlerRequest> requests = takeGenericMediaHandlerRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, m_instance);

    // A target request moves the whole chain.
    const ComponentInstance outer = fakeInstance(0x1234);
    EXPECT_EQ(sendRequest(m_instance, kComponentTargetSelect, {0x1234}), noErr);
    EXPECT_EQ(handler().m_target, outer);
    EXPECT_EQ(sendRequest(m_instance, 0x504, {}), noErr);
    requests = takeGenericMediaHandlerRequests();
    // The record was not taken in between, so it holds the target request and then the 0x504. The
    // first already shows the new target, since the delegate applies it while handling that
    // request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, outer);
    EXPECT_EQ(requests[1].target, outer);

    // Closing the derived handler closes its delegate.
    EXPECT_EQ(CloseComponent(m_instance), noErr);
    // Keeps TearDown from closing the same instance again.
    m_instance = nullptr;
    EXPECT_EQ(selectorsOf(takeGenericMediaHandlerRequests()), std::vector<SInt16>{kComponentCloseSelect});
}

TEST_F(CDerivedMediaHandlerTest, CanDoClaimsItsOwnSelectorsAndAsksTheDelegateForTheRest) {
    // Being dispatched and being claimed differ: 0x50C, 0x50E and 0x51A are handled by the derived
    // class, yet can-do reports what the delegate says about them, because they may end there.
    const struct {
        short selector;
        ComponentResult delegateSays; // -1: the delegate's own answer
        ComponentResult expected;
    } table[] = {
        // Claimed by the base, whatever the delegate says.
        {kComponentTargetSelect, 0, 1},
        {0x501, 0, 1},
        {0x503, 0, 1},
        {0x50D, 0, 1},
        {0x50F, 0, 1},
        {0x522, 0, 1},
        // Claimed by the subclass.
        {kOwnSelector, 0, 1},
        // The delegate's to answer: its default, then what the hook says.
        {0x50C, -1, 1},
        {0x50C, 0, 0},
        {0x50E, -1, 1},
        {0x50E, 0, 0},
        {0x51A, 0, 0},
        {0x700, -1, 0},
        {0x700, 1, 1},
    };
    for (const auto &row : table) {
        // An answer set for one row would otherwise remain for the next; 0x50C first needs the
        // delegate's default and then a forced 0.
        platform::movies::testing::resetGenericMediaHandlerCanDo();
        if (row.delegateSays >= 0) {
            platform::movies::testing::setGenericMediaHandlerCanDo(row.selector, row.delegateSays);
        }
        EXPECT_EQ(ComponentFunctionImplemented(m_instance, row.selector), row.expected)
            << std::hex << row.selector << " " << row.delegateSays;
    }
}

TEST_F(CDerivedMediaHandlerTest, AnExceptionInAnOperationAnswersParamErr) {
    // The exception carries -108, yet the operations must answer paramErr: the number inside it is
    // dropped.
    handler().beforeEach = [] { CParamException(CException::kParamError, -108, "refused by the test").Throw(); };
    for (const SInt16 selector : {SInt16(0x501), SInt16(0x503), SInt16(0x50E), SInt16(kComponentTargetSelect)}) {
        // Four parameters are enough for each of these selectors. With fewer, idle would answer
        // paramErr without being called, and the check would pass for the wrong reason.
        EXPECT_EQ(sendRequest(m_instance, selector, {1, 2, 3, 4}), paramErr) << std::hex << selector;
    }
    EXPECT_TRUE(takeGenericMediaHandlerRequests().empty()) << "a failed clip request is not delegated";

    // Any other exception passes out of the handler; the component entry
    // stops it, so the caller of the request gets a result.
    handler().beforeEach = [] { throw std::runtime_error("not a framework exception"); };
    // Starts as noErr, so the paramErr checked below must have come from the request.
    ComponentResult answer = noErr;
    EXPECT_NO_THROW(answer = sendRequest(m_instance, 0x503, {1, 2, 3, 4}));
    EXPECT_EQ(answer, paramErr);
}

// Does without the fixture, whose SetUp needs an open that succeeds. It therefore registers the
// handler and clears the delegate's record itself.
TEST(CDerivedMediaHandler, CannotBeMadeWithoutTheGenericHandler) {
    registerRecordingHandler();
    // This registration is shared by the whole process, so it has to be restored below or later
    // tests could not open a handler.
    ASSERT_EQ(platform::movies::testing::setGenericMediaHandlerRegistered(false), noErr);
    EXPECT_EQ(OpenDefaultComponent(CDerivedMediaHandler::componentType, kRecordingType), nullptr);
    // Through the component manager the failure is just a null instance; building the object
    // directly shows the exception behind it.
    tessik::testing::expectException([] { RecordingMediaHandler handler(fakeInstance(0x1234)); }, kinds::kNullPointer,
                                     "Error: m_ci is null!");
    ASSERT_EQ(platform::movies::testing::setGenericMediaHandlerRegistered(true), noErr);

    // Opening again shows that the earlier failure left nothing behind that blocks the handler
    // once the generic one is back.
    const ComponentInstance instance = OpenDefaultComponent(CDerivedMediaHandler::componentType, kRecordingType);
    EXPECT_NE(instance, nullptr);
    CloseComponent(instance);
    takeGenericMediaHandlerRequests();
}

} // namespace
