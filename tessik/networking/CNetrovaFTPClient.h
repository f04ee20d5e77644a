// CNetrovaFTPClient: the uploader that tessik::CFTPClient::New makes. Global
// scope.
//
// initiateUpload(source) builds the upload's URL from the user name and
// password given to setUser (else the destination URL's), the destination's
// host, port (when it has one) and POSIX path: the user name and password
// keep only letters, digits and - . _ ~ unescaped, the path those and '/',
// so no character of theirs changes where the upload goes. It opens the
// platform's FTP write stream (CFFTPStream.h) for that URL and the source
// for reading, and copies the source's whole size through two buffers of
// 10240 bytes on two worker threads (CBufferedDataCopy), one reading the
// source while the other sends. A second initiateUpload stops the upload
// held before and replaces it.
//
// sessionStatus answers -1.0 without an upload, else the percentage of the
// bytes sent; once all are sent it waits for the writer to leave the FTP
// stream and closes the stream, which reads the server's final reply, and
// answers 100.0 only when that reply is a success (an empty source too). A
// failed close is thrown by this and every later sessionStatus until
// terminate or the next initiateUpload. terminate stops the workers, wakes
// the FTP stream so that no wait for a silent server holds it, and drops the
// upload; without an upload it does nothing. Destroying the uploader
// terminates its upload.
//
// Throws (as CException): CNullPointerException "Error: source is null!";
// "Error: this is null!" when neither setUser nor the destination gives a
// user name or a password, or the destination has no host (nothing is
// opened); CParamException "Failed to create FTP URL From: %s" and "Failed to
// create Write stream: %s", showing the URL without user name and password;
// the stream factory's failures for the source; from sessionStatus, a
// worker's failure with "thread terminated due to exception" appended (a
// refused login or STOR is the CFileException kind 0x03020400 whose error
// number is the server's reply code), and the close's CFileException kind
// 0x03020400 (the final reply's code, or an errno). One client thread at a
// time uses an uploader.
#pragma once

#include "tessik/base/CException.h"
#include "tessik/io/CBufferedDataCopy.h"
#include "tessik/networking/CFStreamInputOutputStream.h"
#include "tessik/networking/CFTPClient.h"

#include <cstdint>
#include <optional>

class CNetrovaFTPClient : public tessik::CFTPClient {
  public:
    explicit CNetrovaFTPClient(const CURLRef &destination);
    ~CNetrovaFTPClient() override;

    void initiateUpload(const CURLRef &source) override;
    void terminate() override;
    double sessionStatus() override;

  private:
    // Waits for the writer to leave the destination and closes it.
    void confirmUpload();

    tessik::CSharedObjectRef<tessik::CBufferedDataCopy> m_copier;
    int64_t m_total = -1;
    tessik::CSharedObjectRef<CFStreamInputOutputStream> m_destinationStream;
    std::optional<tessik::CException> m_closeFailure;
    bool m_confirmed = false;
};
