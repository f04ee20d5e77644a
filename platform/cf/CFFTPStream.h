// The base library's FTP write stream: uploads what is written to it to the
// file an "ftp" URL names, in passive mode.
//
// CFWriteStreamCreateWithFTPURL reads the URL's user, password, host, port
// (21 when none is given) and path, each with its percent escapes replaced;
// without a user it logs in as "anonymous". It answers null (nothing is
// made) for a URL that is not "ftp", has no host or no path, or whose user,
// password or path holds a CR, LF or zero byte, which would end a command
// early. The stream keeps no reference to the URL.
//
// Opening succeeds at once. The dialogue runs at the first write, or at
// close when nothing was written (so an empty file is stored): connect, the
// greeting (220), USER, PASS when asked for (331; 230 ends the login), TYPE
// I, EPSV (229) or PASV (227) when EPSV is refused, then STOR of the path
// (125 or 150). The data connection goes to the control connection's peer:
// the address of a 227 reply is not used, so a server cannot point the
// upload at another host. Writes send every byte on the data connection.
// Close ends the data connection, reads the final reply (226 or 250 are
// success), sends QUIT and closes the control connection.
//
// Errors (CFWriteStreamGetError): a reply that is not what the step expects
// gives its code in kCFStreamErrorDomainFTP (530 for a refused login, 553
// for a refused STOR, 451 or 552 as a final reply); network failures give
// their errno in kCFStreamErrorDomainPOSIX (see CFStream.h, and
// platform/cf/internal/FTPConnection.h for the stream's own ones). Making the
// connection waits at most 30 seconds, every other wait for the server at
// most 60. Replies are read whole, multi-line ones too, up to 64 KiB.
//
// Plain FTP sends the password in the clear, as the protocol does: anyone
// who can watch the network between here and the server can read it.
//
// CFWriteStreamSetProperty accepts kFTPStreamPropertyLegacyBehaviour, which
// asks for the FTP behaviour of an earlier platform release, and ignores it:
// there is only one behaviour here. Other properties are refused.
#pragma once

#include "platform/cf/CFStream.h"
#include "platform/cf/CFURLObject.h"

enum : CFStreamErrorDomain {
    kCFStreamErrorDomainFTP = 6,
};

extern const CFStringRef kFTPStreamPropertyLegacyBehaviour;

CFWriteStreamRef CFWriteStreamCreateWithFTPURL(CFAllocatorRef allocator, CFURLRef ftpURL);
