/*
 * Reads the network counters of the libtop record and gives them as totals or as rates. Totals are
 * converted in place, while rates hand the current and previous counters of one record to the
 * helpers in Rates.
 */
#include "tessik/hostinfo/CNetworkInfo.h"

#include "tessik/hostinfo/internal/Rates.h"

namespace tessik {

CNetworkInfo::~CNetworkInfo() = default;

// The cast keeps the low 32 bits, so a total of 4294967301 packets reads as 5.
uint32_t CNetworkInfo::packetIns() { return uint32_t(libtopSamples()->net_packets_in); }

uint32_t CNetworkInfo::packetOuts() { return uint32_t(libtopSamples()->net_packets_out); }

double CNetworkInfo::dataIn() { return double(libtopSamples()->net_bytes_in) * internal::kMegabytesPerByte; }

double CNetworkInfo::dataOut() { return double(libtopSamples()->net_bytes_out) * internal::kMegabytesPerByte; }

double CNetworkInfo::packetInRate() {
    // One fetch serves both counters and the times; a second call could take a newer sample and
    // pair values of different intervals.
    const libtop_tsamp_t *record = libtopSamples();
    return internal::countRate(*record, record->net_packets_in, record->prev_net_packets_in);
}

double CNetworkInfo::packetOutRate() {
    const libtop_tsamp_t *record = libtopSamples();
    return internal::countRate(*record, record->net_packets_out, record->prev_net_packets_out);
}

double CNetworkInfo::dataInRate() {
    const libtop_tsamp_t *record = libtopSamples();
    return internal::byteRate(*record, record->net_bytes_in, record->prev_net_bytes_in);
}

double CNetworkInfo::dataOutRate() {
    const libtop_tsamp_t *record = libtopSamples();
    return internal::byteRate(*record, record->net_bytes_out, record->prev_net_bytes_out);
}

} // namespace tessik
