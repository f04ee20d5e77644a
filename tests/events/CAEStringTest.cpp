/*
 * Checks how string events are built, read, sent and answered within a single process.
 * CAEStringTest passes request and reply pairs straight to the static functions or makes sends
 * that must fail. CAEStringConcurrency adds a receiving thread that installs a handler and
 * normally runs its loop, while the test thread sends to its own process ID. The tests send as
 * soon as the CReceiverThread is constructed, so its constructor may return only after the
 * installation. Both fixtures work in a private runtime folder, where the endpoint exists only
 * while a handler is installed.
 */
#include "tessik/events/CAEString.h"

#include "platform/toolbox/internal/EventChannel.h"
#include "tessik/base/CExceptionSubclasses.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/support/CapturedOutput.h"
#include "tests/support/EventTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <sys/stat.h>

using events_test::CAEStringObject;
using events_test::CCountingHandler;
using events_test::CReceiverThread;
using events_test::textOf;
using events_test::utf8;
using tessik::CAEString;
using tessik::CAEStringHandlerRef;
using tessik::CStringRef;
using tessik::testing::expectException;

namespace {

constexpr uint32_t kClass = 0x54657374;      // 'Test'
constexpr uint32_t kOtherClass = 0x4f746872; // 'Othr'

// The events folder does not exist when a test begins; AFailedConstructionLeavesNothingBehind
// relies on this when it creates the folder with a wrong mode.
class CAEStringTest : public ::testing::Test {
  protected:
    events_test::CPrivateRuntime m_runtime;
};

// An event of kClass with the text, or with no text parameter for null.
struct SEvent {
    // Builds the pair that a receiving handler is given: the request and an empty answer for it to
    // fill. Without a text the request is the same as a probe.
    explicit SEvent(const char *text, uint32_t eventClass = kClass) {
        AECreateAppleEvent(eventClass, CAEString::kStringEventID, nullptr, kAutoGenerateReturnID, kAnyTransactionID,
                           &event);
        if (text != nullptr) {
            CAEString::AddStringToEvent(&event, utf8(text));
        }
        AECreateAppleEvent(kCoreEventClass, kAEAnswer, nullptr, kAutoGenerateReturnID, kAnyTransactionID, &reply);
    }
    // Both descriptors belong to this object, and a copy would dispose of them a second time.
    SEvent(const SEvent &) = delete;
    SEvent &operator=(const SEvent &) = delete;
    ~SEvent() {
        AEDisposeDesc(&event);
        AEDisposeDesc(&reply);
    }
    AppleEvent event{typeNull, nullptr};
    AppleEvent reply{typeNull, nullptr};
};

std::string sendError(int error) { return "CAEString::Send, error (" + std::to_string(error) + ")"; }

TEST_F(CAEStringTest, ReceiveAnswersWithTheHandlerAndKeepsItsFailuresIn) {
    const struct {
        const char *request;
        // The error number expected inside the reply, not the result of Receive, which is noErr in
        // every case.
        int error;
        const char *answer;
        int calls;
    } cases[] = {
        {"ping", 0, "got:ping", 1},
        {"Grüße ✓", 0, "got:Grüße ✓", 1},
        {"throw", errAEEventFailed, nullptr, 1},
        {"null", errAEEventFailed, nullptr, 1},
        {nullptr, 0, nullptr, 0}, // a probe reaches no handler
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request != nullptr ? c.request : "(no text)");
        // The plain pointer is kept to read the call count. The reference in the next line owns
        // the handler, and the receiver, declared last, is destroyed before it.
        auto *handler = new CCountingHandler("got:");
        const CAEStringHandlerRef held(handler);
        const CAEStringObject receiver(new CAEString(kClass, held));
        SEvent exchange(c.request);
        // Calls Receive as the event dispatcher would, with the object's address as the reference
        // constant. A failing handler must not show in the result; the sender learns of it from
        // the reply.
        EXPECT_EQ(CAEString::Receive(&exchange.event, &exchange.reply, reinterpret_cast<long>(receiver.get())), noErr);
        EXPECT_EQ(CAEString::ErrorFromEvent(&exchange.reply), c.error);
        // textOf gives "(null)" for a null reference, which keeps a missing answer apart from an
        // empty one.
        EXPECT_EQ(textOf(CAEString::StringRefFromEvent(&exchange.reply)), c.answer != nullptr ? c.answer : "(null)");
        EXPECT_EQ(handler->calls(), c.calls);
    }
}

TEST_F(CAEStringTest, AddStringToEventPutsTheUTF8BytesWithoutTerminator) {
    SEvent exchange(nullptr);
    const std::string text = "Grüße ✓ 日本語";
    CAEString::AddStringToEvent(&exchange.event, utf8(text));
    DescType type = 0;
    Size size = 0;
    ASSERT_EQ(AESizeOfParam(&exchange.event, CAEString::kStringParameter, &type, &size), noErr);
    EXPECT_EQ(type, typeChar);
    // The size counts bytes, not characters: these 11 characters take 21 bytes in UTF-8, and a
    // terminator would make it 22.
    ASSERT_EQ(size, Size(text.size()));
    std::string bytes(text.size(), '\0');
    EXPECT_EQ(AEGetParamPtr(&exchange.event, CAEString::kStringParameter, typeChar, &type, bytes.data(), size, &size),
              noErr);
    EXPECT_EQ(bytes, text);

    SEvent empty(nullptr);
    CAEString::AddStringToEvent(&empty.event, tessik::CSTR(""));
    // Empty text adds no parameter, so the receiver cannot tell it from a probe. A null reference,
    // by contrast, is an error.
    EXPECT_EQ(AESizeOfParam(&empty.event, CAEString::kStringParameter, nullptr, nullptr), errAEDescNotFound);
    EXPECT_THROW(CAEString::AddStringToEvent(&empty.event, CStringRef()), tessik::CException);
    // A null descriptor is not an event and cannot take a parameter. The message names the inner
    // function, AddCStringToEvent, not the one called here.
    AEDesc none{typeNull, nullptr};
    expectException([&] { CAEString::AddStringToEvent(&none, utf8("x")); }, tessik::kinds::kEvent, errAENotAEDesc,
                    "CAEString::AddCStringToEvent, error (-1704)");
}

TEST_F(CAEStringTest, UnreadableTextIsNoText) {
    const struct {
        DescType type;
        std::string bytes;
    } cases[] = {
        {typeChar, "\xff\xfe not UTF-8"},
        {typeChar, ""},
        {typeSInt32, "abcd"},
    };
    for (const auto &c : cases) {
        SEvent exchange(nullptr);
        ASSERT_EQ(
            AEPutParamPtr(&exchange.event, CAEString::kStringParameter, c.type, c.bytes.data(), Size(c.bytes.size())),
            noErr);
        EXPECT_TRUE(CAEString::StringRefFromEvent(&exchange.event).isNull()) << c.bytes;
    }
    EXPECT_TRUE(CAEString::StringRefFromEvent(nullptr).isNull());
}

TEST_F(CAEStringTest, ErrorFromEventReadsOnlyAShortErrn) {
    SEvent exchange(nullptr);
    EXPECT_EQ(CAEString::ErrorFromEvent(&exchange.reply), 0);
    // The right number in the wrong width: a 32-bit value is ignored and reads as 0, the same as
    // no error.
    const SInt32 wide = -1712;
    AEPutParamPtr(&exchange.reply, keyErrorNumber, typeSInt32, &wide, sizeof wide);
    EXPECT_EQ(CAEString::ErrorFromEvent(&exchange.reply), 0);
    const SInt16 error = -1712;
    // Puts the parameter under the same key again, which replaces the wide value, so only the
    // 16-bit one is left to read.
    AEPutParamPtr(&exchange.reply, keyErrorNumber, typeSInt16, &error, sizeof error);
    EXPECT_EQ(CAEString::ErrorFromEvent(&exchange.reply), -1712);
    EXPECT_EQ(CAEString::ErrorFromEvent(nullptr), 0);
}

TEST_F(CAEStringTest, RemovingTwiceNamesWhatIsMissing) {
    const CAEStringObject receiver(new CAEString(kClass, new CCountingHandler("")));
    // Removes the only handler. The second removal has nothing to remove and must say so, and the
    // destructor later has to cope with the same state.
    receiver->RemoveAEHandler();
    expectException([&] { receiver->RemoveAEHandler(); }, tessik::kinds::kNullPointer, 0, "Error: mHandler is null!");
    // The endpoint of this process goes away together with its last handler.
    EXPECT_FALSE(std::filesystem::exists(m_runtime.eventsFolder() + "/" + std::to_string(getpid())));
}

// A handler that notes its destruction.
class CNotingHandler : public CCountingHandler {
  public:
    explicit CNotingHandler(bool &destroyed) : CCountingHandler(""), m_destroyed(destroyed) {}
    ~CNotingHandler() override { m_destroyed = true; }

  private:
    // Refers to the test's own variable, which must outlive the handler.
    bool &m_destroyed;
};

TEST_F(CAEStringTest, AFailedConstructionLeavesNothingBehind) {
    // A runtime folder that others may enter is refused.
    ASSERT_EQ(mkdir(m_runtime.eventsFolder().c_str(), 0700), 0);
    // The mode is set in a separate step because chmod, unlike mkdir, is not subject to the umask;
    // the folder surely ends up open to others.
    ASSERT_EQ(chmod(m_runtime.eventsFolder().c_str(), 0755), 0);
    bool destroyed = false;
    expectException([&] { CAEStringObject receiver(new CAEString(kClass, new CNotingHandler(destroyed))); },
                    tessik::kinds::kEvent, permErr, "CAEString::InstallAEHandler, error (-54)");
    // The destructor of a CAEString does not run when its constructor throws. The handler must
    // still be released, through the members already built.
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(std::filesystem::is_empty(m_runtime.eventsFolder()));
    // The sending side refuses the same folder, before it looks for an endpoint in it.
    expectException([] { CAEString::Send(getpid(), kClass, utf8("x"), 1.0, nullptr); }, tessik::kinds::kEvent, permErr,
                    sendError(permErr));
}

TEST_F(CAEStringTest, SendNamesAProcessThatIsGoneOrDoesNotListen) {
    bool ok = true;
    const int gone = events_test::endedProcessID();
    expectException([&] { CAEString::Send(gone, kClass, utf8("x"), 5.0, &ok); }, tessik::kinds::kEvent, procNotFound,
                    sendError(procNotFound));
    EXPECT_FALSE(ok);
    // This process is alive but has installed nothing, which gives a different error from that of
    // a process that has ended. DoesRespond turns it into false.
    const ProcessSerialNumber self{0, UInt32(getpid())};
    expectException([&] { CAEString::Send(&self, kClass, utf8("x"), 5.0, &ok); }, tessik::kinds::kEvent,
                    errAEEventNotHandled, sendError(errAEEventNotHandled));
    EXPECT_FALSE(CAEString::DoesRespond(&self, kClass));
}

TEST_F(CAEStringTest, NullArgumentsAreNamed) {
    // The cast selects the overload that takes a serial number.
    expectException(
        [] { CAEString::Send(static_cast<const ProcessSerialNumber *>(nullptr), kClass, utf8("x"), 1.0, nullptr); },
        tessik::kinds::kNullPointer, 0, "Error: process is null!");
    expectException([] { CAEString::DoesRespond(nullptr, kClass); }, tessik::kinds::kNullPointer, 0,
                    "Error: process is null!");
    expectException([] { CAEStringObject receiver(new CAEString(kClass, CAEStringHandlerRef())); },
                    tessik::kinds::kNullPointer, 0, "Error: handler is null!");
}

TEST_F(CAEStringTest, WaitUntilAppRespondsWithoutTimeSearchesNothing) {
    const auto start = peers::Clock::now();
    // A limit of zero or less must end the wait at once; it must not be taken to mean waiting
    // without limit.
    EXPECT_FALSE(CAEString::WaitUntilAppResponds(0, kClass, 0.0));
    EXPECT_FALSE(CAEString::WaitUntilAppResponds(0, kClass, -5.0));
    EXPECT_LT(peers::secondsSince(start), 1.0);
}

// The receiving thread is a local variable of each test, so it ends before m_receiver is
// destroyed, and m_receiver goes before the runtime folder of the base class.
class CAEStringConcurrency : public CAEStringTest {
  protected:
    // The receiving thread of this process installs handler for kClass.
    std::unique_ptr<CReceiverThread> receive(const CAEStringHandlerRef &handler, bool dispatch = true) {
        // The handler reference is captured by value because several callers pass a temporary.
        // With dispatch false the handler is installed but the thread never runs its loop.
        return std::make_unique<CReceiverThread>([this, handler] { m_receiver = new CAEString(kClass, handler); },
                                                 dispatch);
    }
    CAEStringObject m_receiver;
};

TEST_F(CAEStringConcurrency, TextRoundTripsAsUTF8) {
    auto *handler = new CCountingHandler("got:");
    const auto thread = receive(handler);
    // The last text is 100002 bytes long, more than one read from a socket need deliver, so both
    // sides have to carry on until the whole text is through.
    const std::string texts[] = {"plain", "Grüße aus Köln ✓ 日本語 🎬", std::string(100000, 'x') + "é"};
    for (const std::string &text : texts) {
        bool ok = false;
        EXPECT_EQ(textOf(CAEString::Send(getpid(), kClass, utf8(text), 10.0, &ok)), "got:" + text);
        EXPECT_TRUE(ok);
    }
    const ProcessSerialNumber self{0, UInt32(getpid())};
    EXPECT_EQ(textOf(CAEString::Send(&self, kClass, utf8("by serial number"), 10.0, nullptr)), "got:by serial number");
    // Three texts and the one sent by serial number.
    EXPECT_EQ(handler->calls(), 4);
}

TEST_F(CAEStringConcurrency, TheEmptyTextReachesNoHandler) {
    auto *handler = new CCountingHandler("got:");
    const auto thread = receive(handler);
    bool ok = false;
    EXPECT_TRUE(CAEString::Send(getpid(), kClass, tessik::CSTR(""), 10.0, &ok).isNull());
    // Nothing was handled, yet the exchange counts as a success: the class has a handler and the
    // reply carries no error.
    EXPECT_TRUE(ok);
    EXPECT_EQ(handler->calls(), 0);
}

TEST_F(CAEStringConcurrency, AFailingHandlerIsAnsweredWithAnErrorAndTheReceiverGoesOn) {
    const auto thread = receive(new CCountingHandler("got:"));
    for (const char *request : {"throw", "null"}) {
        bool ok = true;
        expectException([&] { CAEString::Send(getpid(), kClass, utf8(request), 10.0, &ok); }, tessik::kinds::kEvent,
                        errAEEventFailed, sendError(errAEEventFailed));
        EXPECT_FALSE(ok);
    }
    // The thread that ran both failing requests still dispatches.
    EXPECT_EQ(textOf(CAEString::Send(getpid(), kClass, utf8("again"), 10.0, nullptr)), "got:again");
}

TEST_F(CAEStringConcurrency, AClassWithoutHandlerIsAnsweredWithoutException) {
    const auto thread = receive(new CCountingHandler("got:"));
    bool ok = true;
    // The process listens, but not for this class, and that is reported by the flag alone. A
    // process without any endpoint makes Send throw instead.
    EXPECT_TRUE(CAEString::Send(getpid(), kOtherClass, utf8("anyone?"), 10.0, &ok).isNull());
    EXPECT_FALSE(ok);
    const ProcessSerialNumber self{0, UInt32(getpid())};
    EXPECT_TRUE(CAEString::DoesRespond(&self, kClass));
    EXPECT_FALSE(CAEString::DoesRespond(&self, kOtherClass));
}

TEST_F(CAEStringConcurrency, AReceiverThatDoesNotRunItsLoopTimesOut) {
    const auto thread = receive(new CCountingHandler("got:"), false);
    const auto start = peers::Clock::now();
    expectException([] { CAEString::Send(getpid(), kClass, utf8("hello?"), 1.5, nullptr); }, tessik::kinds::kEvent,
                    errAETimeout, sendError(errAETimeout));
    const double waited = peers::secondsSince(start);
    EXPECT_GE(waited, 1.5);
    // The upper bound leaves 20 seconds for a slow machine; the lower one shows that Send does not
    // give up early.
    EXPECT_LT(waited, 1.5 + 20.0);
    // The probe's 120 seconds, scaled down: a time-out counts as responding.
    AESetTimeoutScale(0.01);
    const ProcessSerialNumber self{0, UInt32(getpid())};
    const bool responds = CAEString::DoesRespond(&self, kClass);
    // Put back before the check, since this fixture does not restore the scale itself.
    AESetTimeoutScale(1.0);
    EXPECT_TRUE(responds);
}

TEST_F(CAEStringConcurrency, InstallingAgainRemovesTheEarlierInstallation) {
    // Only m_receiver keeps this handler, so the pointer must not be used once the second
    // installation has replaced it. The second handler is held separately and can still be asked
    // for its calls at the end.
    auto *first = new CCountingHandler("first:");
    auto *second = new CCountingHandler("second:");
    const CAEStringHandlerRef secondHeld(second);
    const auto thread = std::make_unique<CReceiverThread>([&] {
        m_receiver = new CAEString(kClass, first);
        m_receiver->InstallAEHandler(kOtherClass, secondHeld);
    });
    bool ok = true;
    // The endpoint remains, now for the other class, so the old class is merely unhandled and Send
    // does not throw.
    EXPECT_TRUE(CAEString::Send(getpid(), kClass, utf8("old"), 10.0, &ok).isNull());
    EXPECT_FALSE(ok);
    EXPECT_EQ(textOf(CAEString::Send(getpid(), kOtherClass, utf8("new"), 10.0, &ok)), "second:new");
    EXPECT_TRUE(ok);
    // Destroying the object removes the last handler and with it the endpoint; from here on a Send
    // throws.
    m_receiver = nullptr;
    expectException([] { CAEString::Send(getpid(), kOtherClass, utf8("gone"), 10.0, nullptr); }, tessik::kinds::kEvent,
                    errAEEventNotHandled, sendError(errAEEventNotHandled));
    EXPECT_EQ(second->calls(), 1);
}

TEST_F(CAEStringConcurrency, DestructionWaitsForARunningReceive) {
    auto *handler = new CCountingHandler("got:");
    const CAEStringHandlerRef held(handler);
    const auto thread = receive(held);
    // Send blocks until the reply is there, so it runs on a thread of its own while the test
    // destroys the receiver.
    auto reply = std::async(std::launch::async,
                            [] { return textOf(CAEString::Send(getpid(), kClass, utf8("slow"), 10.0, nullptr)); });
    // The handler must be running before the receiver is destroyed. Otherwise the removal could
    // come first, and the request would find no handler.
    ASSERT_TRUE(peers::waitUntil([&] { return handler->entered(); }));
    // Has to block until the handler returns. If it did not, the handler could still be at work on
    // a destroyed object, and finished() would be false.
    m_receiver = nullptr;
    EXPECT_TRUE(handler->finished());
    EXPECT_EQ(reply.get(), "got:slow");
}

TEST_F(CAEStringConcurrency, ASecondObjectTakesTheClassOver) {
    CAEStringObject first;
    const auto thread = std::make_unique<CReceiverThread>([&] {
        // The order matters: the second object installs for the same class and replaces the first
        // one's handler, while the first still believes that it is installed.
        first = new CAEString(kClass, new CCountingHandler("one:"));
        m_receiver = new CAEString(kClass, new CCountingHandler("two:"));
    });
    EXPECT_EQ(textOf(CAEString::Send(getpid(), kClass, utf8("x"), 10.0, nullptr)), "two:x");
    tessik::testing::CapturedOutput output;
    // The first object looks for its own handler and does not find it. A destructor must not
    // throw, so the error goes to standard error, and the second object's handler stays in place.
    first = nullptr;
    EXPECT_EQ(output.standardError(), "CAEString::~CAEString: CAEString::RemoveAEHandler, error (-1717)\n");
    EXPECT_EQ(textOf(CAEString::Send(getpid(), kClass, utf8("y"), 10.0, nullptr)), "two:y");
}

} // namespace
