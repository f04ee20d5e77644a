/*
 * Holds what an upload needs before it starts: its own CURL for the destination and the optional
 * login.
 */
#include "tessik/networking/CFTPClient.h"

#include "tessik/base/Guards.h"
#include "tessik/base/StringHelpers.h"

namespace tessik {

CFTPClient::CFTPClient(const CURLRef &destination) : m_destination(new CURL(*destination)) {}

CFTPClient::~CFTPClient() = default;

void CFTPClient::setUser(const CStringRef &user, const CStringRef &password) {
    throwIfNull(this, "this");
    // Both arguments are checked before either is stored, so a null password leaves the earlier
    // pair in place.
    throwIfNull(user.get(), "this");
    throwIfNull(password.get(), "this");
    m_user = copyString(user);
    m_password = copyString(password);
}

} // namespace tessik
