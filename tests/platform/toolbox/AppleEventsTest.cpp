/*
 * Runs both ends of event passing inside one process. Installing a handler brings up a Unix socket
 * named after the process id in the private runtime folder, and AESendMessage finds it there
 * through the id held in the event's target. Tests that need dispatch keep a receiver thread
 * running the handler while the test body sends, so an SBehaviour is shared by the two threads.
 * The other tests stay on one thread and check the folder's permissions, the socket's lifetime and
 * the statuses of refused sends.
 */
#include "platform/toolbox/AppleEvents.h"

#include "platform/toolbox/internal/AEDescriptor.h"
#include "platform/toolbox/internal/EventChannel.h"

#include "tests/support/EventTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using events_test::CReceiverThread;
using platform::toolbox::descriptorOf;
using platform::toolbox::findItem;
namespace channel = platform::toolbox::events;

namespace {

constexpr AEEventClass kClass = 0x54657374; // 'Test'
constexpr AEEventID kID = 0x49442020;       // 'ID  '
constexpr AEKeyword kKey = 0x6b657920;      // 'key '

// What a test handler does: its result, whether it puts an 'errn' of its
// own, whether it throws; it counts its calls.
struct SBehaviour {
    OSErr result = noErr;
    // An 'errn' put by the handler wins over the result: with result -1234 and this set, the reply
    // holds -5.
    bool putsError = false;
    bool throws = false;
    bool disposesItself = false;
    // Must hold the installed routine before a call with disposesItself set; receive() fills it
    // in.
    AEEventHandlerUPP self = nullptr;
    // Atomic because the handler counts on the receiver thread while the test body reads or polls.
    std::atomic<int> calls{0};
};

// The refcon carries the SBehaviour's address, so that object must outlive the dispatching. The
// call is counted before anything else, which keeps a call that throws in the count.
OSErr testHandler(const AppleEvent *, AppleEvent *reply, SRefCon refcon) {
    auto *behaviour = reinterpret_cast<SBehaviour *>(refcon);
    ++behaviour->calls;
    if (behaviour->putsError) {
        const SInt16 own = -5;
        AEPutParamPtr(reply, keyErrorNumber, typeSInt16, &own, sizeof own);
    }
    if (behaviour->disposesItself) {
        DisposeAEEventHandlerUPP(behaviour->self);
    }
    if (behaviour->throws) {
        // Stands for a failure that carries no OSErr; the sender is expected to find
        // errAEEventFailed in the reply.
        throw std::runtime_error("not an event error");
    }
    return behaviour->result;
}

// An event addressed to this process by process id, disposed of with the scope.
struct SEvent {
    // The target stays a member, separate from the event, and the destructor disposes of both.
    explicit SEvent(AEEventClass eventClass = kClass) {
        const SInt32 pid = getpid();
        AECreateDesc(typeKernelProcessID, &pid, sizeof pid, &target);
        AECreateAppleEvent(eventClass, kID, &target, kAutoGenerateReturnID, kAnyTransactionID, &event);
    }
    // A copy would dispose of the same descriptors a second time.
    SEvent(const SEvent &) = delete;
    SEvent &operator=(const SEvent &) = delete;
    ~SEvent() {
        AEDisposeDesc(&target);
        AEDisposeDesc(&event);
        AEDisposeDesc(&reply);
    }
    // Drops the previous reply first, so one SEvent can send repeatedly and a refused send leaves
    // the reply empty instead of showing the last answer. The default of 600 ticks is ten seconds
    // at 60 ticks a second.
    OSStatus send(AESendMode mode = kAEWaitReply, long ticks = 600) {
        AEDisposeDesc(&reply);
        return AESendMessage(&event, &reply, mode, ticks);
    }
    // A reply without an 'errn' reads as 0, the same as one that holds noErr.
    int replyError() const {
        SInt16 error = 0;
        return AEGetParamPtr(&reply, keyErrorNumber, typeSInt16, nullptr, &error, sizeof error, nullptr) == noErr
                   ? error
                   : 0;
    }
    AEAddressDesc target{typeNull, nullptr};
    AppleEvent event{typeNull, nullptr};
    AppleEvent reply{typeNull, nullptr};
};

// Gives 0 when the attribute is missing or isn't exactly four bytes. The bytes are copied out
// because a byte buffer promises no alignment for a UInt32.
UInt32 codeAttribute(const platform::toolbox::Descriptor &event, AEKeyword keyword) {
    const auto *item = findItem(event.attributes, keyword);
    UInt32 code = 0;
    if (item != nullptr && item->descriptor.bytes.size() == sizeof code) {
        std::memcpy(&code, item->descriptor.bytes.data(), sizeof code);
    }
    return code;
}

class AppleEvents : public ::testing::Test {
  protected:
    std::string endpoint() const { return m_runtime.eventsFolder() + "/" + std::to_string(getpid()); }
    events_test::CPrivateRuntime m_runtime;
};

TEST_F(AppleEvents, TheRuntimeFolderIsMadePrivateAndChecked) {
    std::string folder;
    // Without leave to create it, a missing folder is reported and not made.
    EXPECT_EQ(channel::openRuntimeFolder(false, folder), fnfErr);
    // Under this mask a plain mkdir would leave mode 0, so finding 0700 below shows that the mode
    // doesn't depend on the caller's umask. The mask belongs to the whole process and is put back
    // at once.
    const mode_t saved = umask(0777);
    EXPECT_EQ(channel::openRuntimeFolder(true, folder), noErr);
    umask(saved);
    EXPECT_EQ(folder, m_runtime.eventsFolder());
    struct stat status {};
    ASSERT_EQ(lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, geteuid());

    // Group access on an existing folder gets it refused; the mode isn't quietly repaired.
    ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
    EXPECT_EQ(channel::openRuntimeFolder(true, folder), permErr);
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    // Only root can give the folder to another owner, so other users run the test without this
    // step.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(channel::openRuntimeFolder(true, folder), permErr);
        ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    }
    const std::filesystem::path real = m_runtime.base() / "real";
    // The link leads to a folder with the right owner and mode, so the refusal comes from the link
    // itself.
    std::filesystem::rename(folder, real);
    std::filesystem::create_directory_symlink(real, folder);
    EXPECT_EQ(channel::openRuntimeFolder(true, folder), permErr);
    SBehaviour behaviour;
    AEEventHandlerUPP handler = NewAEEventHandlerUPP(&testHandler);
    // Installing and sending both meet the folder check, so neither works through a linked folder.
    EXPECT_EQ(AEInstallEventHandler(kClass, kID, handler, reinterpret_cast<SRefCon>(&behaviour), false), permErr);
    SEvent exchange;
    EXPECT_EQ(exchange.send(), permErr);
    DisposeAEEventHandlerUPP(handler);
}

TEST_F(AppleEvents, WithoutARuntimeVariableTheFolderIsTheUsersInTmp) {
    const std::string expected = "/tmp/tessik-events-" + std::to_string(geteuid());
    // A relative value counts as no value at all: the path is the same as with the variable unset.
    setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    EXPECT_EQ(channel::runtimeFolderPath(), expected);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(channel::runtimeFolderPath(), expected);
}

TEST_F(AppleEvents, TheEndpointListensWhileTheTableHoldsAHandler) {
    SBehaviour behaviour;
    const auto refcon = reinterpret_cast<SRefCon>(&behaviour);
    AEEventHandlerUPP first = NewAEEventHandlerUPP(&testHandler);
    AEEventHandlerUPP second = NewAEEventHandlerUPP(&testHandler);
    // Two routines made from one function are still distinct, which the removals below depend on.
    EXPECT_NE(first, second);
    // Both refused installs, the one asking for the system table and the one without a routine,
    // must leave no socket behind.
    EXPECT_EQ(AEInstallEventHandler(kClass, kID, first, refcon, true), paramErr);
    EXPECT_EQ(AEInstallEventHandler(kClass, kID, nullptr, refcon, false), paramErr);
    EXPECT_FALSE(std::filesystem::exists(endpoint()));

    ASSERT_EQ(AEInstallEventHandler(kClass, kID, first, refcon, false), noErr);
    struct stat status {};
    ASSERT_EQ(lstat(endpoint().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // kKey merely serves as a second event id here, giving the table two entries.
    ASSERT_EQ(AEInstallEventHandler(kClass, kKey, second, refcon, false), noErr);
    // Removal has to name the routine that is installed; the right class and id with another
    // routine find nothing.
    EXPECT_EQ(AERemoveEventHandler(kClass, kKey, first, false), errAEHandlerNotFound);
    EXPECT_EQ(AERemoveEventHandler(kClass, kID, first, false), noErr);
    EXPECT_EQ(AERemoveEventHandler(kClass, kID, first, false), errAEHandlerNotFound);
    // One entry is left, so the socket stays.
    EXPECT_TRUE(std::filesystem::exists(endpoint()));
    // Disposing of a routine takes it out of the table.
    DisposeAEEventHandlerUPP(second);
    EXPECT_FALSE(std::filesystem::exists(endpoint()));
    // This one left the table earlier, but the routine itself still has to be disposed of.
    DisposeAEEventHandlerUPP(first);
    EXPECT_EQ(behaviour.calls, 0);
}

TEST_F(AppleEvents, SendRefusesWhatItCannotAddress) {
    SEvent exchange;
    // A mode must ask for either no reply or a waited one; a queued reply and an empty mode are
    // both refused.
    EXPECT_EQ(exchange.send(kAEQueueReply), errAEUnknownSendMode);
    EXPECT_EQ(exchange.send(0), errAEUnknownSendMode);
    EXPECT_EQ(exchange.send(kAEWaitReply, -5), paramErr);
    EXPECT_EQ(AESendMessage(&exchange.event, nullptr, kAEWaitReply, 60), paramErr);
    EXPECT_EQ(AESendMessage(nullptr, &exchange.reply, kAEWaitReply, 60), paramErr);
    // The extra interaction flag is accepted next to the wait mode. The send then fails because
    // this test installs no handler, so nobody listens under the process id.
    EXPECT_EQ(exchange.send(kAEWaitReply | kAENeverInteract), errAEEventNotHandled);
    EXPECT_EQ(exchange.reply.dataHandle, nullptr);

    AppleEvent unaddressed{typeNull, nullptr};
    AECreateAppleEvent(kClass, kID, nullptr, kAutoGenerateReturnID, kAnyTransactionID, &unaddressed);
    AppleEvent reply{typeNull, nullptr};
    EXPECT_EQ(AESendMessage(&unaddressed, &reply, kAEWaitReply, 60), errAEUnknownAddressType);
    AEDisposeDesc(&unaddressed);
    AEAddressDesc text{typeNull, nullptr};
    AECreateDesc(typeChar, "me", 2, &text);
    AECreateAppleEvent(kClass, kID, &text, kAutoGenerateReturnID, kAnyTransactionID, &unaddressed);
    EXPECT_EQ(AESendMessage(&unaddressed, &reply, kAEWaitReply, 60), errAEUnknownAddressType);
    AEDisposeDesc(&unaddressed);
    AEDisposeDesc(&text);
    // The low half is this live process, yet a high half of 1 makes the number match no process.
    const ProcessSerialNumber high{1, UInt32(getpid())};
    AECreateDesc(typeProcessSerialNumber, &high, sizeof high, &text);
    AECreateAppleEvent(kClass, kID, &text, kAutoGenerateReturnID, kAnyTransactionID, &unaddressed);
    EXPECT_EQ(AESendMessage(&unaddressed, &reply, kAEWaitReply, 60), procNotFound);
    AEDisposeDesc(&unaddressed);
    AEDisposeDesc(&text);
    AEDescList list{typeNull, nullptr};
    // A list is a proper descriptor but no event, so it fails on its type before any address is
    // looked for.
    AECreateList(nullptr, 0, false, &list);
    EXPECT_EQ(AESendMessage(&list, &reply, kAEWaitReply, 60), errAEWrongDataType);
    AEDisposeDesc(&list);
}

class AppleEventsConcurrency : public AppleEvents {
  protected:
    // A thread of this process that installs the handler and dispatches.
    std::unique_ptr<CReceiverThread> receive(SBehaviour &behaviour, AEEventClass eventClass = kClass) {
        // The thread works on the caller's behaviour by reference. Declare the behaviour before
        // the returned thread, so that it is destroyed after it.
        return std::make_unique<CReceiverThread>([this, &behaviour, eventClass] {
            m_handler = NewAEEventHandlerUPP(&testHandler);
            behaviour.self = m_handler;
            EXPECT_EQ(AEInstallEventHandler(eventClass, kID, m_handler, reinterpret_cast<SRefCon>(&behaviour), false),
                      noErr);
        });
    }
    // Runs when the test body's locals, the thread among them, are gone. A test whose routine
    // disposed of itself sets m_handler to null beforehand.
    void TearDown() override {
        if (m_handler != nullptr) {
            DisposeAEEventHandlerUPP(m_handler);
        }
    }
    AEEventHandlerUPP m_handler = nullptr;
};

TEST_F(AppleEventsConcurrency, TheHandlersResultBecomesTheRepliesError) {
    SBehaviour behaviour;
    const auto thread = receive(behaviour);
    SEvent exchange;
    AEPutParamPtr(&exchange.event, kKey, typeChar, "payload", 7);
    // Each row gives the handler's result, whether it puts its own error, whether it throws, and
    // the error the reply must carry. In the third row -1234 is returned but -5 was put, so -5 is
    // expected.
    const struct {
        OSErr result;
        bool putsError;
        bool throws;
        int expected;
    } cases[] = {
        {noErr, false, false, 0},
        {-1234, false, false, -1234},
        {-1234, true, false, -5},
        {noErr, false, true, errAEEventFailed},
    };
    for (const auto &c : cases) {
        // These fields aren't atomic; they change only between sends, each of which waits for its
        // reply.
        behaviour.result = c.result;
        behaviour.putsError = c.putsError;
        behaviour.throws = c.throws;
        // The send succeeds even when the handler fails, since its failure travels inside the
        // reply.
        ASSERT_EQ(exchange.send(), noErr);
        EXPECT_EQ(exchange.replyError(), c.expected);
        const auto *reply = descriptorOf(&exchange.reply);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(codeAttribute(*reply, keyEventClassAttr), kCoreEventClass);
        EXPECT_EQ(codeAttribute(*reply, keyEventIDAttr), kAEAnswer);
        // The reply repeats the request's return id, which ties an answer to its question.
        EXPECT_EQ(findItem(reply->attributes, keyReturnIDAttr)->descriptor.bytes,
                  findItem(descriptorOf(&exchange.event)->attributes, keyReturnIDAttr)->descriptor.bytes);
    }
    EXPECT_EQ(behaviour.calls, 4);
    // No handler is installed for this class, but the socket is up: the send succeeds and the
    // reply carries the error. With no socket, the send itself returns it.
    SEvent other(0x4f746872);
    ASSERT_EQ(other.send(), noErr);
    EXPECT_EQ(other.replyError(), errAEEventNotHandled);
}

TEST_F(AppleEventsConcurrency, SendingWithoutReplyReturnsOnceWritten) {
    SBehaviour behaviour;
    const auto thread = receive(behaviour);
    SEvent exchange;
    EXPECT_EQ(exchange.send(kAENoReply), noErr);
    EXPECT_EQ(exchange.reply.dataHandle, nullptr);
    // The send may return before the handler has run, so the count is polled and not read once.
    EXPECT_TRUE(peers::waitUntil([&] { return behaviour.calls == 1; }));
}

// Connects to the endpoint, writes the bytes and closes.
void writeRaw(const std::string &path, const std::vector<UInt8> &bytes) {
    // The address is zeroed and at most one byte less than its size is copied, which keeps the
    // path terminated.
    const int connection = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(connection, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // MSG_NOSIGNAL turns a connection already closed by the receiver into a failed check;
    // otherwise SIGPIPE could end the test process.
    EXPECT_EQ(send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    close(connection);
}

TEST_F(AppleEventsConcurrency, DamagedFramesAreDroppedAndTheEndpointGoesOn) {
    SBehaviour behaviour;
    const auto thread = receive(behaviour);
    AEDescList list{typeNull, nullptr};
    AECreateList(nullptr, 0, false, &list);
    const std::vector<UInt8> notAnEvent = *platform::toolbox::flatten(*descriptorOf(&list));
    AEDisposeDesc(&list);
    // A well-formed twelve-byte header around a list. The size goes into the last byte alone, so
    // the flattened list must stay below 256 bytes.
    std::vector<UInt8> listFrame = {'T', 'k', 'A', 'E', 0, 0, 0, 1, 0, 0, 0, UInt8(notAnEvent.size())};
    listFrame.insert(listFrame.end(), notAnEvent.begin(), notAnEvent.end());
    // In order: a wrong opening mark; a size of 0xffffffff with no payload; a size of 0x100, or
    // 256, followed by four bytes; a header cut off after six bytes; and a sound frame whose
    // payload is no event.
    const std::vector<std::vector<UInt8>> damaged = {
        {'n', 'o', 'p', 'e', 0, 0, 0, 1, 0, 0, 0, 4, 1, 2, 3, 4},
        {'T', 'k', 'A', 'E', 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff},
        {'T', 'k', 'A', 'E', 0, 0, 0, 1, 0, 0, 1, 0, 'a', 'e', 'v', 't'},
        {'T', 'k', 'A', 'E', 0, 0},
        listFrame,
    };
    for (const auto &bytes : damaged) {
        writeRaw(endpoint(), bytes);
    }
    SEvent exchange;
    // A valid event still gets through after the five bad frames, and the count of 1 shows that
    // none of them reached the handler.
    EXPECT_EQ(exchange.send(), noErr);
    EXPECT_EQ(behaviour.calls, 1);
}

TEST_F(AppleEventsConcurrency, ARoutineMayDisposeOfItselfWhileItRuns) {
    SBehaviour behaviour;
    behaviour.disposesItself = true;
    const auto thread = receive(behaviour);
    SEvent exchange;
    EXPECT_EQ(exchange.send(), noErr);
    // The routine is already disposed of, so TearDown must not do it again.
    m_handler = nullptr;
    // The first call emptied the table, so the second event finds no handler and the count stays
    // at 1.
    EXPECT_EQ(exchange.send(), errAEEventNotHandled);
    EXPECT_EQ(behaviour.calls, 1);
}

} // namespace
