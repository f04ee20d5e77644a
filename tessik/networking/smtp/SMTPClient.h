// tessik::SMTPClient: delivers one tessik::Mail (Mail.h) at a time to an
// SMTP server over one IPv4 TCP connection, with the plain dialogue HELO,
// RSET, MAIL FROM, RCPT TO, DATA and QUIT (no extensions, no
// authentication, no encryption). The caller owns the client.
//
// Send connects when the client is not connected, runs the dialogue and,
// when it connected, sends QUIT after an accepted message and closes. A
// caller that calls connect first keeps the connection for several
// messages: the first Send greets with "HELO <local dotted address>", later
// ones start with RSET. Once the server has accepted DATA, any failure
// (a failed write, no reply to the final ".", an exception from the
// message) closes the connection, so the next Send never writes into the old
// message. Results of Send: 0 when the message was accepted; -2 when no
// connection was made; -1 when a command could not be written or its reply
// not read, or a reply began with no number; 354 when a DATA line or the
// final "." could not be written or its reply not read; otherwise the
// server's code refusing a step (not 200 to 299, or for DATA not 354).
//
// Host names are resolved as IPv4 addresses. The connect call waits at most
// 30 seconds (running out is a failed connect call) and every read and write
// at most 60 (running out is a failed read or write). A reply is read up to
// its last line (a line whose fourth character is not '-') ended by CR LF;
// more than 64 KiB without a complete last line is a reply that cannot be
// read. A command longer than 510 characters, or holding CR or LF, is not
// sent: msg sets errno to EINVAL and answers -1. Writes never raise SIGPIPE.
//
// getInternetSettings reads the console user's "SendEmailTo" and
// "OutgoingMailServer" in the preference domain "org.tessik.Transcoder";
// when neither is set, the Internet preferences' "SMTPHost" and "Email".
// Values that are not text count as absent.
//
// Errors: Send on a client without a server name throws
// CNullPointerException "Error: this is null!"; a port outside 0 to 65535
// throws CParamException. No other failure throws: results report them. A
// client is used by one thread at a time.
#pragma once

#include "tessik/base/CString.h"

#include <cstdarg>

namespace tessik {

class Mail;

class SMTPClient {
  public:
    // A line buffer: the byte before m_buffer holds '.', and after m_buffer
    // there is room for m_size + 1 bytes, so a line of m_size - 1 characters
    // and its CR LF fit.
    struct data_msg {
        char *m_buffer;
        unsigned long m_size;
    };
    // The client whose send takes each line, and the buffer to fill.
    struct data_port {
        SMTPClient *m_client;
        data_msg *m_msg;
    };

    // Either output stays null when nothing was found for it.
    static void getInternetSettings(CStringRef &server, CStringRef &address);

    // The server of getInternetSettings.
    explicit SMTPClient(int port);
    SMTPClient(const CStringRef &host, int port);
    SMTPClient(const SMTPClient &) = delete;
    SMTPClient &operator=(const SMTPClient &) = delete;
    ~SMTPClient();

    // The greeting's code, or -1 (errno kept from a failed connect call).
    int connect();
    // 0, or -1 when the close call failed.
    int close();
    int Send(const Mail &mail);

    // One reply: its code, or -1.
    int wait_for_status();
    // One command line: the reply's code, or -1.
    [[gnu::format(printf, 2, 3)]] int msg(const char *format, ...);
    // Writes all count bytes: count, or -1.
    long write(const char *bytes, unsigned long count);
    // Sends m.m_buffer[0 .. length - 1] as one DATA line, its leading '.'
    // doubled: 0, or -1 (errno EINVAL for a line that does not fit).
    int send(data_msg &m, unsigned long length);

  private:
    bool isConnected() const { return m_status >= 0; }
    // The dialogue once connected; spoilt tells whether it ended inside the
    // message, after DATA was accepted and before the final reply came.
    int converse(const Mail &mail, bool &spoilt);
    int sendData(const Mail &mail);

    CStringRef m_host;
    int m_port;
    int m_socket;
    CStringRef m_reply;
    int m_status;
};

} // namespace tessik
