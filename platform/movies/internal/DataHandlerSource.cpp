/*
 * Turns the asynchronous reads of a data handler component into blocking ones, so that a caller
 * asks for bytes at an offset and gets them or a failure. openDataHandlerSource wraps the opened
 * component in a Source, whose start must succeed before the source is handed out. start settles
 * the route of later reads: the handler's own file when it gives a descriptor, else scheduled
 * requests. Those meet their completions in a process-wide table, keyed by the reference constant
 * sent along, because the callback is not given the Source.
 */
#include "platform/movies/internal/DataHandlerSource.h"

#include "platform/movies/DataHandlers.h"
#include "platform/movies/MoviesErrors.h"
#include "platform/movies/internal/DataHandlerChoice.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace platform::movies::internal {

namespace {

constexpr size_t kBlockSize = 32 * 1024;
constexpr auto kCompletionLimit = std::chrono::seconds(10);

// Completions not yet fired, by the reference constant their request carried.
struct Pending {
    bool done = false;
    OSErr status = noErr;
};

struct PendingTable {
    std::mutex mutex;
    std::map<SInt32, Pending> requests;
    SInt32 last = 0;
};

// The table is allocated and never freed, so a completion that fires while the process is ending
// still finds a live mutex and map.
PendingTable &pendingTable() {
    static PendingTable &shared = *new PendingTable;
    return shared;
}

// A reference constant with no entry is ignored: readBlock erases its entry when it stops waiting,
// and a completion may still fire after that.
void completed(Ptr, SInt32 refCon, OSErr status) {
    PendingTable &table = pendingTable();
    std::lock_guard lock(table.mutex);
    auto found = table.requests.find(refCon);
    if (found != table.requests.end()) {
        found->second = Pending{true, status};
    }
}

class Source final : public DataHandlerByteSource {
  public:
    explicit Source(ComponentInstance handler) : m_handler(handler) {}
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;
    ~Source() override {
        CallComponentRequest(m_handler, kDataHCloseForReadSelect);
        CloseComponent(m_handler);
    }

    OSErr start(Handle dataRef) {
        if (const OSErr status = statusOfAnswer(CallComponentRequest(m_handler, kDataHSetDataRefSelect, dataRef))) {
            return status;
        }
        if (const OSErr status = statusOfAnswer(CallComponentRequest(m_handler, kDataHOpenForReadSelect))) {
            return status;
        }
        if (ComponentFunctionImplemented(m_handler, kDataHGetOpenFileDescriptorSelect) == 1) {
            return takeFile();
        }
        m_read64 = ComponentFunctionImplemented(m_handler, kDataHScheduleData64Select) == 1;
        int64_t size = -1;
        if (ComponentFunctionImplemented(m_handler, kDataHGetFileSize64Select) == 1) {
            wide answer{0, 0};
            if (const OSErr status =
                    statusOfAnswer(CallComponentRequest(m_handler, kDataHGetFileSize64Select, &answer))) {
                return status;
            }
            size = WideToSInt64(answer);
        } else {
            SInt32 answer = 0;
            if (const OSErr status =
                    statusOfAnswer(CallComponentRequest(m_handler, kDataHGetFileSizeSelect, &answer))) {
                return status;
            }
            size = answer;
        }
        // The limit is the largest signed value, not the largest unsigned one, because send passes
        // offsets on as int64_t.
        m_size = size < 0 ? uint64_t(std::numeric_limits<int64_t>::max()) : uint64_t(size);
        return noErr;
    }

    uint64_t size() const override { return m_size; }

    bool read(uint64_t offset, void *into, size_t count) const override {
        if (m_file != nullptr) {
            return m_file->read(offset, into, count);
        }
        // Comparing count with what is left avoids the sum offset + count, which could wrap. With
        // a size of 100, an offset of 90 and a count of 20, 20 exceeds 10 and the read is refused
        // before a request goes out.
        if (offset > m_size || count > m_size - offset) {
            return false;
        }
        // Held for the whole read, so that concurrent reads take turns with the one handler
        // instance; it also guards m_status.
        std::lock_guard lock(m_mutex);
        auto *bytes = static_cast<char *>(into);
        // A count of 70000 goes out as blocks of 32768, 32768 and 4464 bytes. Once m_status holds
        // a failure the loop body is not entered again, in this read or a later one.
        for (size_t done = 0; done < count && m_status == noErr;) {
            const size_t block = std::min(kBlockSize, count - done);
            m_status = readBlock(offset + done, bytes + done, block);
            done += block;
        }
        return m_status == noErr;
    }

    OSErr status() const override {
        std::lock_guard lock(m_mutex);
        return m_status;
    }

  private:
    // The handler's own descriptor of its file, read directly from now on.
    OSErr takeFile() {
        int descriptor = -1;
        if (const OSErr status =
                statusOfAnswer(CallComponentRequest(m_handler, kDataHGetOpenFileDescriptorSelect, &descriptor))) {
            return status;
        }
        m_file = regularFileOf(descriptor);
        if (m_file == nullptr) {
            return ioErr;
        }
        m_size = m_file->size();
        return noErr;
    }

    OSErr readBlock(uint64_t offset, char *into, size_t count) const {
        PendingTable &table = pendingTable();
        SInt32 refCon = 0;
        {
            // The entry must exist before the request is sent, since the handler may fire the
            // completion from within it. The lock ends before sending, because completed takes the
            // same mutex and would deadlock.
            std::lock_guard lock(table.mutex);
            refCon = ++table.last;
            table.requests[refCon] = Pending{};
        }
        OSErr status = send(offset, into, count, refCon);
        const auto deadline = std::chrono::steady_clock::now() + kCompletionLimit;
        // The entry is looked at before the deadline and the task request, so a completion that
        // fired during send costs no further request.
        while (status == noErr) {
            {
                std::lock_guard lock(table.mutex);
                const Pending &pending = table.requests[refCon];
                if (pending.done) {
                    status = pending.status;
                    break;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                status = ioErr;
                break;
            }
            status = statusOfAnswer(CallComponentRequest(m_handler, kDataHTaskSelect));
            std::this_thread::yield();
        }
        std::lock_guard lock(table.mutex);
        table.requests.erase(refCon);
        return status;
    }

    OSErr send(uint64_t offset, char *into, size_t count, SInt32 refCon) const {
        const DataHCompletionUPP completion = &completed;
        const auto scheduleRecord = static_cast<DataHScheduleRecord *>(nullptr);
        if (m_read64) {
            const wide at = SInt64ToWide(int64_t(offset));
            return statusOfAnswer(CallComponentRequest(m_handler, kDataHScheduleData64Select, into, &at, SInt32(count),
                                                       refCon, scheduleRecord, completion));
        }
        // The 32-bit request carries the offset as the bit pattern of a UInt32: 3000000000 is
        // passed as -1294967296. A block whose end exceeds 4294967295 is refused.
        if (offset + count > std::numeric_limits<UInt32>::max()) {
            return paramErr;
        }
        return statusOfAnswer(CallComponentRequest(m_handler, kDataHScheduleDataSelect, into, SInt32(UInt32(offset)),
                                                   SInt32(count), refCon, scheduleRecord, completion));
    }

    ComponentInstance m_handler;
    std::shared_ptr<const FileByteSource> m_file;
    uint64_t m_size = 0;
    bool m_read64 = true;
    mutable std::mutex m_mutex;
    mutable OSErr m_status = noErr;
};

} // namespace

OSErr openDataHandlerSource(Handle dataRef, OSType dataRefType, std::shared_ptr<const DataHandlerByteSource> &source) {
    const Component component = chooseDataHandler(dataRef, dataRefType);
    if (component == nullptr) {
        return cantFindHandler;
    }
    ComponentInstance handler = OpenComponent(component);
    if (handler == nullptr) {
        return cantOpenHandler;
    }
    // From here the Source owns the handler: when start fails, the destructor closes it, and the
    // caller's source is left as it was.
    auto opened = std::make_shared<Source>(handler);
    if (const OSErr status = opened->start(dataRef)) {
        return status;
    }
    source = std::move(opened);
    return noErr;
}

} // namespace platform::movies::internal
