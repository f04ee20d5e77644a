// The writing end of a data reference: the registered data handler chosen
// as for reading (DataHandlerChoice.h), driven as a movie file is written
// through it.
//
// open sends set data reference (10), create file (25, deleting the
// existing file when asked), file type 'MooV' (43) and open for writing
// (5). write sends the bytes at rising offsets from 0 by 47, or by 21 when
// the handler cannot do 47 (then nothing can go past 4 GiB: paramErr);
// never append, so the writer lays out its own 'mdat'. finish sets the size
// to the bytes written by 50 (23 when the handler cannot do 50), flushes (4)
// and closes for writing (6). badComponentSelector from 43 or 4 means the
// handler has nothing to do there and is no failure; any other non-zero
// answer becomes the sink's status (a result that is no 16-bit status reads
// as paramErr) and ends every later request but the closing ones. The
// handler is closed (6 when it was opened for writing, then CloseComponent)
// by finish, or by the destructor when finish was not reached.
#pragma once

#include "platform/movies/DataHandlers.h"

#include <cstddef>
#include <cstdint>

namespace platform::movies::internal {

class DataHandlerSink {
  public:
    DataHandlerSink() = default;
    DataHandlerSink(const DataHandlerSink &) = delete;
    DataHandlerSink &operator=(const DataHandlerSink &) = delete;
    ~DataHandlerSink();

    // noErr; cantFindHandler when no handler serves the type,
    // cantOpenHandler when it cannot be opened, else the handler's answer.
    OSErr open(Handle dataRef, OSType dataRefType, OSType creator, bool deleteExisting);
    OSErr write(const void *data, size_t size);
    OSErr finish();

    // The bytes written so far: the offset of the next write.
    uint64_t offset() const { return m_offset; }

  private:
    enum class Unanswered { isFailure, isNoFailure };

    // Sends the request while there is no failure; true when it succeeded.
    template <class... Args> bool request(Unanswered unanswered, SInt16 selector, Args... args) {
        if (m_status == noErr) {
            keep(CallComponentRequest(m_handler, selector, args...), unanswered);
        }
        return m_status == noErr;
    }
    template <class... Args> bool request(SInt16 selector, Args... args) {
        return request(Unanswered::isFailure, selector, args...);
    }
    void keep(ComponentResult answer, Unanswered unanswered);
    void close();

    ComponentInstance m_handler = nullptr;
    bool m_openForWrite = false;
    bool m_write64 = true;
    bool m_setSize64 = true;
    uint64_t m_offset = 0;
    OSErr m_status = noErr;
};

} // namespace platform::movies::internal
