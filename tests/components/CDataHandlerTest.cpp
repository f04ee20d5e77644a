/*
 * Tests how data handler requests are dispatched to operations, with one handler that records what
 * it is asked and one that overrides only its can-do. Requests go from OpenHandler::send through
 * the component manager to the object, and the tests then read that object's record directly. The
 * 32-bit requests are expected to arrive as 64-bit operations, so values are followed both ways:
 * widened going in, cut to the low word coming back. Handlers of one kind share a registration,
 * but each OpenHandler has its own instance and so its own record.
 */
#include "tessik/components/CDataHandler.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using tessik::CComponentObject;
using tessik::CDataHandler;

namespace {

constexpr OSType kMaker = 0x74657374; // 'test'

// One operation a handler was asked for, with the offset or size it got.
struct Call {
    std::string operation;
    int64_t value = 0;
};

// Records the operations the dispatch reaches; the 32-bit forms and putData
// are left to the base, so they show as the 64-bit operations they call.
class RecordingHandler : public CDataHandler {
  public:
    using CDataHandler::CDataHandler;

    ComponentResult canDo(short) override { return 1; }

// Each generated override records its own name with the default value 0 and succeeds. It leaves
// its pointer arguments alone, so a test can pass any address for them.
#define TESSIK_RECORDED(name, ...)                                                                                     \
    ComponentResult name(__VA_ARGS__) override {                                                                       \
        calls.push_back({#name});                                                                                      \
        return noErr;                                                                                                  \
    }
    TESSIK_RECORDED(getInfoFlags, uint32_t *)
    TESSIK_RECORDED(canUseDataRef, Handle, int32_t *)
    TESSIK_RECORDED(setDataRef, Handle)
    TESSIK_RECORDED(getDataRef, Handle *)
    TESSIK_RECORDED(compareDataRef, Handle, Boolean *)
    TESSIK_RECORDED(createFile, uint32_t, Boolean)
    TESSIK_RECORDED(openForWrite)
    TESSIK_RECORDED(closeForWrite)
    TESSIK_RECORDED(flushData)
    TESSIK_RECORDED(getPreferredBlockSize, int32_t *)
    TESSIK_RECORDED(openForRead)
    TESSIK_RECORDED(closeForRead)
    TESSIK_RECORDED(getScheduleAheadTime, int32_t *)
    TESSIK_RECORDED(deleteFile)
    TESSIK_RECORDED(useTemporaryDataRef, int32_t)
    TESSIK_RECORDED(getTemporaryDataRefCapabilities, int32_t *)
    TESSIK_RECORDED(renameFile, Handle)
    TESSIK_RECORDED(setMovieUsageFlags, int32_t)
    TESSIK_RECORDED(setIdleManager, IdleManager)
    TESSIK_RECORDED(setTervoFileType, uint32_t)
    TESSIK_RECORDED(task)
    TESSIK_RECORDED(addMovieResource, MovieType **, short *)
#undef TESSIK_RECORDED

    ComponentResult writeData64(char *, const wide *fileOffset, int32_t, DataHCompletionUPP, int32_t) override {
        // A null offset is recorded as -1, which keeps it apart from an offset of 0.
        calls.push_back({"writeData64", fileOffset == nullptr ? -1 : WideToSInt64(*fileOffset)});
        return noErr;
    }
    ComponentResult scheduleData64(char *, const wide *fileOffset, int32_t, int32_t, DataHScheduleRecord *,
                                   DataHCompletionUPP) override {
        calls.push_back({"scheduleData64", fileOffset == nullptr ? -1 : WideToSInt64(*fileOffset)});
        return noErr;
    }
    ComponentResult setFileSize64(wide *fileSize) override {
        calls.push_back({"setFileSize64", fileSize == nullptr ? -1 : WideToSInt64(*fileSize)});
        return noErr;
    }
    // The size of the file the test gave, if any.
    ComponentResult getFileSize64(wide *fileSize) override {
        struct stat status {};
        // An unset path or a failed stat counts as size 0, so tests that do not care about the
        // size need no file.
        const int64_t size = m_sizedFile.empty() || stat(m_sizedFile.c_str(), &status) != 0 ? 0 : status.st_size;
        calls.push_back({"getFileSize64", size});
        if (fileSize != nullptr) {
            *fileSize = SInt64ToWide(size);
        }
        return noErr;
    }
    ComponentResult preextend64(const wide *maxToAdd, wide *spaceAdded) override {
        calls.push_back({"preextend64", maxToAdd == nullptr ? -1 : WideToSInt64(*maxToAdd)});
        // The answer does not fit in 32 bits on purpose: a caller that keeps the low word of
        // 0x100000007 gets 7.
        if (spaceAdded != nullptr) {
            *spaceAdded = SInt64ToWide(0x100000007LL);
        }
        return noErr;
    }
    // Keeps the bytes; hands back an offset above 4 GiB, or fails with
    // m_appendAnswer.
    ComponentResult appendData64(void *data, wide *fileOffset, uint32_t size) override {
        // Recorded ahead of the failure check, so a refused append still shows up in calls.
        calls.push_back({"appendData64", size});
        if (m_appendAnswer != noErr) {
            return m_appendAnswer;
        }
        appended.assign(static_cast<const char *>(data), size);
        // The lock state has to be sampled here, during the append, because putData puts the old
        // state back before the test can look.
        m_stateDuringAppend = HGetState(m_handle);
        *fileOffset = SInt64ToWide(0x100000000LL + 42);
        return noErr;
    }

    std::vector<Call> calls;
    std::string appended;
    std::string m_sizedFile;
    ComponentResult m_appendAnswer = noErr;
    Handle m_handle = nullptr;
    SInt8 m_stateDuringAppend = 0;
};

// A handler that overrides nothing but its can-do.
class BareHandler : public CDataHandler {
  public:
    using CDataHandler::CDataHandler;
    // Claims nothing, so the answers seen through this handler are those of the base operations.
    ComponentResult canDo(short) override { return 0; }
};

template <class Handler> class HandlerFactory : public CComponentObject::CComponentObjectFactory {
  public:
    explicit HandlerFactory(OSType subType)
        : CComponentObjectFactory(ComponentDescription{CDataHandler::componentType, subType, kMaker, 0, 0}) {}
    CComponentObject *makeInstance(ComponentInstance instance) override { return new Handler(instance); }
};

// An instance of the handler kind, registered once per process, and the
// object behind it.
template <class Handler> class OpenHandler {
  public:
    explicit OpenHandler(OSType subType) {
        // The statics belong to the class template's instantiation, one set per Handler type. The
        // subtype of the first construction is the one registered, so later ones for the same
        // Handler must pass the same subtype.
        static HandlerFactory<Handler> factory(subType);
        // The comma expression gives the void call a value, which lets a static initializer run
        // the registration once however many handlers are opened.
        static const bool registered = (CComponentObject::sRegister(&factory), true);
        (void)registered;
        m_instance = OpenDefaultComponent(CDataHandler::componentType, subType);
        EXPECT_NE(m_instance, nullptr);
    }
    // The destructor closes the instance, so a copy would close it a second time.
    OpenHandler(const OpenHandler &) = delete;
    OpenHandler &operator=(const OpenHandler &) = delete;
    ~OpenHandler() { CloseComponent(m_instance); }

    ComponentInstance instance() const { return m_instance; }
    // The cast checks nothing: Handler must be the type that the factory for this subtype makes,
    // and the open must have succeeded.
    Handler &object() const { return *reinterpret_cast<Handler *>(GetComponentInstanceStorage(m_instance)); }
    // Sends the selector with six slots of arguments (zero by default).
    template <class... Args> ComponentResult send(SInt16 selector, Args... args) const {
        // Two arguments, for example, are followed by four zeros. The fixed count means an
        // operation that reads more parameters than the test gave finds zeros there. More than six
        // arguments would wrap the unsigned subtraction and not compile.
        return sendPadded(selector, std::make_index_sequence<6 - sizeof...(Args)>{}, args...);
    }

  private:
    template <size_t... Zero, class... Args>
    ComponentResult sendPadded(SInt16 selector, std::index_sequence<Zero...>, Args... args) const {
        // Each index is evaluated for nothing but its count and yields one zero of type long, the
        // width of a parameter slot.
        return CallComponentRequest(m_instance, selector, args..., (void(Zero), long(0))...);
    }

    ComponentInstance m_instance = nullptr;
};

constexpr OSType kRecording = 0x74737431; // 'tst1'
constexpr OSType kBare = 0x74737432;      // 'tst2'

TEST(CDataHandler, DispatchesEachSelectorToItsOperation) {
    // Several operations appear twice because a 32-bit selector and its 64-bit partner end in the
    // same place: 21 and 47 both reach writeData64, and 3 and 52 both reach appendData64.
    const struct {
        SInt16 selector;
        const char *operation;
    } table[] = {
        {3, "appendData64"},
        {4, "flushData"},
        {5, "openForWrite"},
        {6, "closeForWrite"},
        {8, "openForRead"},
        {9, "closeForRead"},
        {10, "setDataRef"},
        {11, "getDataRef"},
        {12, "compareDataRef"},
        {13, "task"},
        {14, "scheduleData64"},
        {18, "getFileSize64"},
        {19, "canUseDataRef"},
        {21, "writeData64"},
        {22, "preextend64"},
        {23, "setFileSize64"},
        {25, "createFile"},
        {26, "getPreferredBlockSize"},
        {30, "getScheduleAheadTime"},
        {34, "addMovieResource"},
        {43, "setTervoFileType"},
        {45, "getInfoFlags"},
        {46, "scheduleData64"},
        {47, "writeData64"},
        {48, "getFileSize64"},
        {49, "preextend64"},
        {50, "setFileSize64"},
        {52, "appendData64"},
        {68, "setIdleManager"},
        {69, "deleteFile"},
        {70, "setMovieUsageFlags"},
        {71, "useTemporaryDataRef"},
        {72, "getTemporaryDataRefCapabilities"},
        {73, "renameFile"},
    };
    OpenHandler<RecordingHandler> handler(kRecording);
    Handle bytes = NewHandle(4);
    handler.object().m_handle = bytes;
    // Room for whatever an operation stores through a pointer argument.
    wide scratch[8] = {};
    int32_t where = 0;
    for (const auto &row : table) {
        handler.object().calls.clear();
        // Put data needs a real handle, since the base locks it and works out an address inside it
        // before appending. The other operations get scratch space in their first two slots and
        // zeros in the rest.
        const ComponentResult answer = row.selector == kDataHPutDataSelect
                                           ? handler.send(row.selector, bytes, 0, &where, 0)
                                           : handler.send(row.selector, scratch, scratch);
        EXPECT_EQ(answer, noErr) << row.selector;
        // Exactly one call is required, so a 32-bit form must not reach a second operation on its
        // way. The assertion also guards the index below.
        ASSERT_EQ(handler.object().calls.size(), 1u) << row.selector;
        EXPECT_EQ(handler.object().calls[0].operation, row.operation) << row.selector;
    }
    handler.object().calls.clear();
    // Finishing data succeeds in the base without reaching a recorded operation, as the empty
    // record at the end confirms.
    EXPECT_EQ(handler.send(kDataHFinishDataSelect), noErr);
    // These are refused even though this handler's canDo answers 1 to everything, so a claim there
    // does not make a selector dispatchable.
    for (SInt16 selector : {0, 1, 2, 7, 16, 24, 74, 0x100, int(kComponentTargetSelect)}) {
        EXPECT_EQ(handler.send(selector), badComponentSelector) << selector;
    }
    EXPECT_TRUE(handler.object().calls.empty());
    DisposeHandle(bytes);
}

TEST(CDataHandler, OperationsLeftAloneKeepTheBaseAnswers) {
    OpenHandler<BareHandler> handler(kBare);
    wide scratch[8] = {};
    // Selector 3 is missing from this list because it needs a real handle; it is sent on its own
    // below.
    for (SInt16 selector : {4,  5,  6,  8,  9,  10, 11, 12, 14, 18, 19, 21, 22, 23, 25, 26,
                            30, 34, 45, 46, 47, 48, 49, 50, 52, 68, 69, 70, 71, 72, 73}) {
        EXPECT_EQ(handler.send(selector, scratch, scratch), badComponentSelector) << selector;
    }
    // These succeed without an override, among them task (13) and setTervoFileType (43), so a
    // handler may leave them out.
    for (SInt16 selector : {13, 15, 43}) {
        EXPECT_EQ(handler.send(selector), noErr) << selector;
    }
    Handle bytes = NewHandle(8);
    int32_t where = -1;
    EXPECT_EQ(handler.send(kDataHPutDataSelect, bytes, 0, &where, 8), badComponentSelector);
    DisposeHandle(bytes);
}

class CDataHandlerFile : public tessik::testing::TemporaryFolderTest {};

TEST_F(CDataHandlerFile, ThirtyTwoBitFormsWidenUnsignedAndKeepTheLowWord) {
    // A sparse file of 5 GiB: its 32-bit size is the low word, 1 GiB.
    const std::string path = m_folder + "/five-gib";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extends the length without writing data. The long long literal is needed, as 5 << 30
    // overflows an int. The size is 0x140000000, whose low word 0x40000000 is the 1 << 30 expected
    // below.
    ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
    close(fd);
    OpenHandler<RecordingHandler> handler(kRecording);
    handler.object().m_sizedFile = path;

    int32_t size = 0;
    EXPECT_EQ(handler.send(kDataHGetFileSizeSelect, &size), noErr);
    EXPECT_EQ(size, 1 << 30);

    // Negative as an int32_t. Widened with its sign it would become 0xFFFFFFFF80000000; the
    // operations must see 0x80000000, an offset of 2 GiB.
    const int32_t topBitSet = int32_t(0x80000000u);
    const struct {
        SInt16 selector;
        int slot; // where the offset or size goes
        const char *operation;
    } forms[] = {
        {kDataHWriteSelect, 1, "writeData64"},
        {kDataHScheduleDataSelect, 1, "scheduleData64"},
        {kDataHSetFileSizeSelect, 0, "setFileSize64"},
        {kDataHPreextendSelect, 0, "preextend64"},
    };
    uint32_t added = 0;
    for (const auto &form : forms) {
        handler.object().calls.clear();
        // A form with slot 1 takes a data pointer first, which may be null because the recording
        // operations do not read it. For slot 0 the second argument is where preextend stores the
        // space added.
        const ComponentResult answer = form.slot == 0
                                           ? handler.send(form.selector, topBitSet, &added)
                                           : handler.send(form.selector, static_cast<char *>(nullptr), topBitSet);
        EXPECT_EQ(answer, noErr) << form.operation;
        ASSERT_EQ(handler.object().calls.size(), 1u) << form.operation;
        EXPECT_EQ(handler.object().calls[0].operation, form.operation);
        EXPECT_EQ(handler.object().calls[0].value, 0x80000000LL) << form.operation;
    }
    EXPECT_EQ(added, 7u) << "preextend keeps the low word of the space added";
}

TEST(CDataHandler, PutDataAppendsFromTheOffsetAndRestoresTheHandleState) {
    OpenHandler<RecordingHandler> handler(kRecording);
    // Both starting states matter: an unlocked handle must come back unlocked, and one the caller
    // had locked must stay locked.
    for (bool locked : {false, true}) {
        Handle bytes = NewHandle(20);
        for (int i = 0; i < 20; ++i) {
            (*bytes)[i] = char('a' + i);
        }
        if (locked) {
            HLock(bytes);
        }
        // Taken after the optional lock, so it is the state the caller would expect to find again.
        const SInt8 before = HGetState(bytes);
        handler.object().m_handle = bytes;
        int32_t where = -1;
        // Skips 10 bytes and appends 10. The handle holds 'a' to 't', so the data starts at 'a' +
        // 10, which is 'k', and ends at 't'.
        EXPECT_EQ(handler.send(kDataHPutDataSelect, bytes, 10, &where, 10), noErr);
        EXPECT_EQ(handler.object().appended, "klmnopqrst");
        EXPECT_NE(handler.object().m_stateDuringAppend & kHandleLockedBit, 0) << "locked for the append";
        EXPECT_EQ(where, 42) << "the low word of where the data went";
        EXPECT_EQ(HGetState(bytes), before) << (locked ? "locked" : "unlocked");
        DisposeHandle(bytes);
    }
}

TEST(CDataHandler, AppendMDATWritesTheHeaderAndAlwaysSetsItsSize) {
    OpenHandler<RecordingHandler> handler(kRecording);
    unsigned int size = 0;
    // Called on the object itself, not sent as a request, so the size comes back through a
    // reference.
    EXPECT_EQ(handler.object().appendMDAT(size), noErr);
    EXPECT_EQ(size, 16u);
    // Two 8-byte headers, each a big-endian size and a type: 8 with "wide", then 0 with "mdat".
    // The explicit length of 16 is required because the literal starts with a zero byte and would
    // otherwise give an empty string.
    EXPECT_EQ(handler.object().appended, std::string("\0\0\0\x08wide\0\0\0\0mdat", 16));

    // The append's error must be passed on while the size is still set to 16, so a caller cannot
    // take the size as a sign of success.
    handler.object().m_appendAnswer = -39;
    size = 0;
    EXPECT_EQ(handler.object().appendMDAT(size), -39);
    EXPECT_EQ(size, 16u);
}

} // namespace
