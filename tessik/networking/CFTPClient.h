// tessik::CFTPClient: uploads one stream of the framework (usually a file,
// named by a URL) to an FTP server, in the background. Held through
// tessik::CSharedObjectRef<CFTPClient>.
//
// New makes the uploader for a destination "ftp" URL (user, password, host,
// optional port, path); setUser gives a user name and password that replace
// the URL's at the next initiateUpload. initiateUpload starts the copy and
// returns at once; the client then polls sessionStatus, a percentage, until
// it reaches 100.0, which it answers only once the server has confirmed the
// file; terminate stops an upload at any time. The one implementation is
// CNetrovaFTPClient, which states the details.
//
// Plain FTP sends the user name and password in the clear, as the protocol
// does: anyone who can watch the network between here and the server can
// read them. No message of the uploader shows the password.
//
// Throws (as CException): the null-reference error for a null destination
// (New); CNullPointerException "Error: this is null!" for a null user name
// or password (setUser), and what the implementation states.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/url/CURL.h"

namespace tessik {

class CFTPClient : public CSharedObject {
  public:
    CFTPClient(const CFTPClient &) = delete;
    CFTPClient &operator=(const CFTPClient &) = delete;
    ~CFTPClient() override;

    // A new uploader (a CNetrovaFTPClient), not yet referenced, for a copy of
    // the destination URL.
    static CFTPClient *New(const CURLRef &destination);

    // Keeps copies of both strings.
    virtual void setUser(const CStringRef &user, const CStringRef &password);
    virtual void initiateUpload(const CURLRef &source) = 0;
    virtual void terminate() = 0;
    virtual double sessionStatus() = 0;

  protected:
    explicit CFTPClient(const CURLRef &destination);

    CURLRef m_destination;
    // Null until setUser.
    CStringRef m_user;
    CStringRef m_password;
};

} // namespace tessik
