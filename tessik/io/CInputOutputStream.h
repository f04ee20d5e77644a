// tessik::CInputOutputStream: the base of the framework's streams, held
// through tessik::CInputOutputStreamRef.
//
// A stream moves bytes to and from a target named by a URL ("file://(full
// path)", "tcp://a.b.c.d:port", "dummy://%d"). It counts the bytes that read
// and write move and times the work done inside its core operations, and
// derives a throughput from the two: bytes per second of core time, 0.0
// before any time has passed. A read asks for the buffer's capacity and
// fills the buffer from its start; a write takes the first count bytes. The
// count and the timer return to zero only on reset. The kinds implement the
// core operations; NewInputOutput makes the kind a URL's scheme names.
//
// A stream is used by one thread at a time, but throughput may be asked from
// any thread while another one reads or writes.
//
// Errors: a null object throws CNullPointerException "Error: this is null!";
// write refuses a count that is negative or above the buffer's capacity with
// CParamException and moves nothing; the core operations' exceptions pass on
// unchanged (the timer stops first). The base renameStream and deleteStream
// throw CParamException "renameStream Unimplemented for this stream type" and
// "deleteStream Unimplemented for this stream type". The factory's messages
// show a URL only with its password masked.
#pragma once

#include "platform/cf/CFURLObject.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CTimer.h"
#include "tessik/io/CIOStreamMode.h"
#include "tessik/url/CURL.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tessik {

class CInputOutputStream : public CSharedObject {
  public:
    CInputOutputStream(const CInputOutputStream &) = delete;
    CInputOutputStream &operator=(const CInputOutputStream &) = delete;
    ~CInputOutputStream() override;

    // Zeroes the timer, returns the target to its start, zeroes the count.
    virtual void reset();
    virtual int read(CBufferRef &buffer);
    virtual int write(const CBufferRef &buffer, int count);
    virtual void setPosition(long long position) = 0;
    virtual void setStreamSize(long long size) = 0;
    virtual void renameStream(const CURLRef &newURL);
    virtual void deleteStream();
    virtual long long streamSize() = 0;
    virtual bool endOfStream() = 0;
    virtual double throughput();
    // Ends the stream's traffic for good, from any thread: a read or write
    // blocked on another thread returns (a read with 0, a write with its
    // failure), and so does every later one. The copy engine's kill calls it
    // to free its workers. The base does nothing.
    virtual void shutdown();
    // The platform URL of the stream's URL; the stream keeps the reference.
    // A stream without URL throws the null-reference error.
    virtual CFURLRef getURL() const;
    // The stream's URL itself, shared.
    virtual CURLRef getURLRef() const;

    // The factory (CInputOutputStreamFactory.cpp). Each new stream has count
    // 0; the caller takes it into a reference.
    //
    // The scheme, compared exactly, picks the kind: "tcp" a CSocketStream,
    // "file" a CFileStream (opened at once unless deferred), "dummy" a
    // CDummyStream whose size is the number after "dummy://" (0, unbounded,
    // when there is none or it is negative). Refused with CParamException: a
    // URL that does not decompose ("provided string cannot be decomposed (bad
    // url format) = '%s'"), a URL without scheme ("source and dest names must
    // be urls: 'tcp://a.b.c.d:port' or 'file://(full path)'. Got '%s'"), a
    // deferred "tcp" URL ("Defered open not implemented for socket streams"),
    // any other scheme ("unsupported protocol (not tcp, dummy or file) [got
    // '%s']"); and whatever the kind's constructor throws.
    static CInputOutputStream *NewInputOutput(const CURLRef &url, const CIOStreamMode &mode, bool deferred);
    // Not deferred. A null url: "Error: urlRef is null!".
    static CInputOutputStream *NewInputOutput(CFURLRef url, const CIOStreamMode &mode);
    // Deletes or renames what the URL names without opening it (a file that
    // does not exist is no error to delete); refused for "tcp" and "dummy"
    // URLs as above and by the kind.
    static void DeleteStream(const CURLRef &url);
    static void RenameStream(const CURLRef &from, const CURLRef &to);

  protected:
    // No URL, a stopped timer, a count of 0; the kind sets the URL.
    CInputOutputStream();

    void setURL(const CURLRef &url);
    // The bytes moved since construction or the last reset.
    long long byteCount() const { return m_byteCount.load(); }

    virtual void coreReset() = 0;
    // Reads at most the buffer's capacity into the start of the buffer.
    virtual int coreRead(CBufferRef &buffer) = 0;
    // Writes the first count bytes of the buffer (0 <= count <= capacity).
    virtual int coreWrite(const CBufferRef &buffer, int count) = 0;

  private:
    CURLRef m_url;
    // The platform URL of m_url, owned: getURL answers it.
    CFURLRef m_platformURL = nullptr;
    // Guards m_timer, which throughput reads from other threads.
    mutable std::mutex m_timerLock;
    CTimer m_timer;
    std::atomic<int64_t> m_byteCount{0};
};

class CInputOutputStreamRef : public CSharedObjectRef<CInputOutputStream> {
  public:
    using CSharedObjectRef<CInputOutputStream>::CSharedObjectRef;
    CInputOutputStreamRef(const CSharedObjectRef<CInputOutputStream> &other) // NOLINT
        : CSharedObjectRef<CInputOutputStream>(other) {}
};

} // namespace tessik
