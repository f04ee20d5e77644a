// tessik::CInetAddress: an IPv4 address, held through tessik::CInetAddressRef.
//
// An address never changes once made. It holds the address as a 32-bit
// number with the first octet most significant (10.1.2.3 is 0x0A010203),
// the host order used everywhere in the framework, and as text: the dotted
// form for an address made from a number, the caller's very string for one
// made from text and a system record, none for a default-made address.
// Host names are never looked up.
//
// Errors: a null object throws CNullPointerException "Error: this is null!",
// as does asCString on an address without text; a null record "Error:
// address is null!". parseURL throws CParamException or
// CNullPointerException for a URL that is not "tcp://a.b.c.d:port" with a
// port of 0 or from 1024 up; a password in the URL never appears in a
// message. Addresses may be shared between threads.
#pragma once

#include "platform/cf/CFURLObject.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"

#include <cstdint>
#include <netinet/in.h>

namespace tessik {

class CInetAddressRef;

class CInetAddress : public CSharedObject {
  public:
    // Number 0, no text.
    CInetAddress();
    // The number, with its dotted text.
    explicit CInetAddress(unsigned int number);
    // The caller's text (shared, may be null, need not match) and the
    // record's address, read from network byte order.
    CInetAddress(const CStringRef &text, const in_addr *address);
    // Shares other's text and copies its number; a null other is the
    // null-reference error.
    explicit CInetAddress(const CInetAddressRef &other);
    CInetAddress &operator=(const CInetAddress &) = delete;
    ~CInetAddress() override;

    unsigned int asNumber() const;
    // The text, or a null reference for a default-made address.
    CStringRef asString() const;
    const char *asCString() const;

    // "a.b.c.d", each octet in decimal, the most significant first.
    static CStringRef ipNumberToString(unsigned int number);
    // The host's name; with preferAddress, a host named "localhost" answers
    // the dotted text of CSocket::getOurIPAddress() instead.
    static CStringRef getHostName(bool preferAddress);
    // The address of a URL "tcp://a.b.c.d:port": four decimal numbers (read
    // as scanf reads "%d.%d.%d.%d": blanks and a sign before each, anything
    // after the fourth ignored) combined in 32 bits without range checks.
    // *port, when port is not null, gets the URL's port, 65535 for a URL
    // without one. Refuses, in this order: a URL that does not decompose, a
    // missing scheme ("Error: schemeRef is null!"), a scheme other than
    // "tcp", a missing host ("Error: hostName is null!"), a host that is not
    // four numbers, and a port from 1 to 1023. Nothing is stored in *port on
    // failure. A null url: "Error: url is null!".
    static CInetAddressRef parseURL(CFURLRef url, unsigned short *port);

  private:
    CStringRef m_string;
    uint32_t m_number;
};

class CInetAddressRef : public CSharedObjectRef<CInetAddress> {
  public:
    using CSharedObjectRef<CInetAddress>::CSharedObjectRef;
    CInetAddressRef(const CSharedObjectRef<CInetAddress> &other) : CSharedObjectRef<CInetAddress>(other) {} // NOLINT
};

} // namespace tessik
