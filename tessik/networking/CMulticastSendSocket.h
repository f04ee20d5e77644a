// tessik::CMulticastSendSocket: sends IPv4 multicast datagrams to a group and
// port with a chosen time-to-live.
//
// The socket is not bound: the host gives it a source port at the first
// send. The outgoing interface and the loopback of its own datagrams keep the
// host's defaults. writeBytes sends bytesToWrite bytes from offset as one
// datagram and answers the count sent, or -1 when the send failed; nothing is
// thrown for a failed send.
//
// Errors: a null group "Error: group is null!" before anything is opened;
// CSocketException with the error number and "set TTL setsockopt failed for
// ttl = %X" after the system-error text (the time-to-live is kept all the
// same), or CSocket's messages; the transfer guards
// ("CMulticastSendSocket::writeBytes: buffer is too small: ...", negative
// counts and offsets) as CParamException.
#pragma once

#include "tessik/networking/CSocket.h"

namespace tessik {

class CMulticastSendSocket : public CSocket {
  public:
    // The hops a datagram may take; any value from 0 to 255 reaches the
    // socket unchanged.
    enum TimeToLive : int {
        kTTLHost = 0,
        kTTLSubnet = 1,
        kTTLSite = 32,
        kTTLRegion = 64,
        kTTLContinent = 128,
        kTTLUnrestricted = 255,
    };

    CMulticastSendSocket(const CInetAddressRef &group, unsigned short port, TimeToLive ttl);
    ~CMulticastSendSocket() override;

    // The value last given to setTTL.
    TimeToLive getTTL() const;
    void setTTL(TimeToLive ttl);

    int writeBytes(const CBufferRef &buffer, int bytesToWrite, int offset) override;

  private:
    TimeToLive m_ttl;
};

} // namespace tessik
