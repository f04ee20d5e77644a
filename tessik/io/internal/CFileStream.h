// CFileStream: the stream of "file" URLs, a POSIX descriptor on the URL's
// POSIX path opened with a CIOStreamMode. Global scope.
//
// The file opens at construction, or with deferred set at its first use:
// every operation but renameStream and deleteStream opens it first. An open
// is tried once until the stream is closed again (doClose, deleteStream). A
// file the open creates gets exactly the mode's permission bits, without the
// process's umask; an existing file is opened without creating. The host is
// advised that the data is not reused (best effort; never fails the open).
// Reads make one read each; end of stream is seen only after a read that
// returned no bytes, and stays until reset. A write writes all its bytes or
// throws. renameStream and deleteStream act on the path without opening it;
// a stream whose file was deleted opens the path again at its next use.
//
// Errors: CFileException with these kind words, the error number and "System
// Error = %d {%s}" followed by the text:
//   0x03020100 open: the path as UTF-8 is the whole message, no error number;
//   0x03020200 "Failed to seek to start of file", "Failed to set size of file";
//   0x03020300 "Failed to read file", "Failed to read size of file";
//   0x03020400 "Failed to write file"; 0x03020600 the same, for ENOSPC;
//   0x03020800 "Failed to rename %s \n to ----- %s\n" (the two paths), and a
//              failed delete (no text; a missing file is no error).
#pragma once

#include "tessik/io/CInputOutputStream.h"

#include <cstdint>

class CFileStream : public tessik::CInputOutputStream {
  public:
    CFileStream(CURLRef url, const tessik::CIOStreamMode &mode, bool deferred);
    ~CFileStream() override;

    void setPosition(long long position) override;
    void setStreamSize(long long size) override;
    // On success the stream names the caller's URL object; a failure leaves
    // the URL as it was. An open descriptor stays valid.
    void renameStream(const CURLRef &newURL) override;
    // Closes the stream, then removes its path.
    void deleteStream() override;
    long long streamSize() override;
    bool endOfStream() override;

    virtual void doOpen();
    virtual void doClose();

  protected:
    void coreReset() override;
    int coreRead(tessik::CBufferRef &buffer) override;
    int coreWrite(const tessik::CBufferRef &buffer, int count) override;

  private:
    tessik::CStringRef path() const;

    // The descriptor; -1 when none (0 is a descriptor like another).
    int32_t m_fd;
    bool m_endOfFile;
    bool m_isOpen;
    tessik::CIOStreamMode m_mode;
};
