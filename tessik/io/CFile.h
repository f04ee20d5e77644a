// tessik::CFile: a reference to a file that survives its being renamed in
// its folder, made from the file's URL text or from the bytes of an alias
// record (platform/toolbox/Aliases.h).
//
// createRemoteData makes new record bytes for the file the URL names each
// time it is called: a 32-bit user type (0), the record's total length as
// an unsigned 16-bit number at byte offset 4 (the buffer's size), then the
// platform's data, big-endian. makeLocalURL resolves the bytes to the file
// where it now is and, on success, makes its URL text the object's; unless
// skipCheck is set, the file found must have the recorded node identifier
// and creation date. Record bytes are outside input: bytes that are not a
// whole record (shorter than its header, a length field beyond the bytes or
// below the fixed part, a field running past the length) resolve to
// nothing, and no byte beyond the buffer's capacity is read.
//
// Errors: CNullPointerException "Error: fileURL is null!", "Error:
// remoteData is null!", "Error: m_fileURL is null!", "Error: m_remoteData is
// null!", "Error: urlRef is null!" (no URL from the text, or for the file
// found), "Error: hAlias is null!", "Error: localURLString is null!", and
// the buffer's own "Error: m_data is null!" for a buffer without storage;
// CParamException "couldn't make an FSRef for file = %s" when the URL names
// no existing file (a password in the URL shows masked); CException type 1
// "error: could not create new alias for file = %s (error = %d)". A file
// that is not found, or not the recorded one, is no error: makeLocalURL
// returns false and the URL stays as it was. No lock: one thread at a time.
#pragma once

#include "tessik/base/CBuffer.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CString.h"

namespace tessik {

class CFile : public CSharedObject {
  public:
    explicit CFile(const CStringRef &fileURL);
    explicit CFile(const CBufferRef &remoteData);
    CFile(const CFile &) = delete;
    CFile &operator=(const CFile &) = delete;
    ~CFile() override;

    // The URL text (the same string object); null until known.
    CStringRef getFileURL() const;
    CBufferRef createRemoteData();
    bool makeLocalURL(bool skipCheck);

  private:
    CStringRef m_fileURL;
    CBufferRef m_remoteData;
};

} // namespace tessik
