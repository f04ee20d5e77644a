/*
 * Ties CFTPClient::New to its implementation, which keeps that class's header out of
 * CFTPClient.cpp.
 */
#include "tessik/networking/CFTPClient.h"

#include "tessik/networking/CNetrovaFTPClient.h"

namespace tessik {

CFTPClient *CFTPClient::New(const CURLRef &destination) { return new CNetrovaFTPClient(destination); }

} // namespace tessik
