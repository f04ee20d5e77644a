/*
 * Writes a new movie file through a data handler component: open, then writes in sequence, then
 * finish. One status runs through all steps and keeps the first failure, after which write sends
 * no more requests. The offset grows with each block and ends as the file size that finish sets.
 */
#include "platform/movies/internal/DataHandlerSink.h"

#include "platform/movies/MoviesErrors.h"
#include "platform/movies/internal/DataHandlerChoice.h"

#include <algorithm>
#include <limits>

namespace platform::movies::internal {

namespace {

// The most bytes one write request carries.
constexpr size_t kWriteBlock = 1 << 20;
constexpr OSType kMovieFileType = 0x4D6F6F56; // 'MooV'
constexpr uint64_t kLargest32BitOffset = std::numeric_limits<UInt32>::max();

} // namespace

DataHandlerSink::~DataHandlerSink() { close(); }

OSErr DataHandlerSink::open(Handle dataRef, OSType dataRefType, OSType creator, bool deleteExisting) {
    const Component component = chooseDataHandler(dataRef, dataRefType);
    if (component == nullptr) {
        return m_status = cantFindHandler;
    }
    m_handler = OpenComponent(component);
    if (m_handler == nullptr) {
        return m_status = cantOpenHandler;
    }
    // The handler must know the reference before it creates the file, and the file must exist
    // before it is opened for writing. The chain stops at the first request that fails; a handler
    // that does not know the file type request is let through.
    if (request(kDataHSetDataRefSelect, dataRef) && request(kDataHCreateFileSelect, creator, Boolean(deleteExisting)) &&
        request(Unanswered::isNoFailure, kDataHSetTervoFileTypeSelect, kMovieFileType) &&
        request(kDataHOpenForWriteSelect)) {
        m_openForWrite = true;
        m_write64 = ComponentFunctionImplemented(m_handler, kDataHWrite64Select) == 1;
        m_setSize64 = ComponentFunctionImplemented(m_handler, kDataHSetFileSize64Select) == 1;
    } else {
        close();
    }
    return m_status;
}

OSErr DataHandlerSink::write(const void *data, size_t size) {
    auto *bytes = static_cast<Ptr>(const_cast<void *>(data));
    const auto noCompletion = DataHCompletionUPP(nullptr);
    for (size_t done = 0; done < size && m_status == noErr;) {
        const size_t count = std::min(size - done, kWriteBlock);
        if (m_write64) {
            const wide at = SInt64ToWide(int64_t(m_offset));
            request(kDataHWrite64Select, bytes + done, &at, SInt32(count), noCompletion, SInt32(0));
        } else if (m_offset + count > kLargest32BitOffset + 1) {
            // A block may end at 4294967296 at most, so that its last byte still has a 32-bit
            // offset.
            m_status = paramErr;
        } else {
            // The offset travels as its 32 bits: 3000000000 goes out as a negative SInt32.
            request(kDataHWriteSelect, bytes + done, SInt32(UInt32(m_offset)), SInt32(count), noCompletion, SInt32(0));
        }
        done += count;
        m_offset += count;
    }
    return m_status;
}

OSErr DataHandlerSink::finish() {
    if (m_setSize64) {
        wide size = SInt64ToWide(int64_t(m_offset));
        request(kDataHSetFileSize64Select, &size);
    } else if (m_offset > kLargest32BitOffset) {
        m_status = m_status != noErr ? m_status : OSErr(paramErr);
    } else {
        request(kDataHSetFileSizeSelect, SInt32(UInt32(m_offset)));
    }
    request(Unanswered::isNoFailure, kDataHFlushDataSelect);
    close();
    return m_status;
}

// Keeps the first failure.
void DataHandlerSink::keep(ComponentResult answer, Unanswered unanswered) {
    // badComponentSelector means that the handler lacks the request, which is forgiven only where
    // the caller said so.
    const bool notDone = unanswered == Unanswered::isNoFailure && answer == badComponentSelector;
    if (m_status == noErr && answer != noErr && !notDone) {
        m_status = statusOfAnswer(answer);
    }
}

void DataHandlerSink::close() {
    if (m_handler == nullptr) {
        return;
    }
    // A failure to close for writing also counts, unless an earlier one is kept. Clearing the
    // handler afterwards makes a second close, such as the destructor's after finish, do nothing.
    if (m_openForWrite) {
        keep(CallComponentRequest(m_handler, kDataHCloseForWriteSelect), Unanswered::isFailure);
    }
    CloseComponent(m_handler);
    m_handler = nullptr;
    m_openForWrite = false;
}

} // namespace platform::movies::internal
