// tessik::PasswordUtilities: passwords kept in the user's keychain as
// generic password items, keyed by a service and an account name, and the
// finder getKeyChainItem beside them.
//
// Texts cross to the keychain as their UTF-8 bytes; reading decodes the
// item's bytes as UTF-8. The flag says whether the keychain may talk to the
// user (unlock, ask) during the call: rememberPassword and getPassword set
// the keychain's process-wide interaction setting to it for the call and
// put the old value back afterwards, so callers on several threads with
// different flags must serialise their calls; removePassword uses the
// setting in force. rememberPassword replaces the secret of the item it
// finds in place, else adds an item, so a failure keeps the old password;
// a failed remember or remove writes its keychain status (never the
// password) on the standard error stream. getEncryptedPassword gives the
// fixed-salt comparison hash of tessik::CEncryptedString, not the password.
// Nothing here throws for a keychain failure: the readers answer a null
// reference (also for a null argument, a missing item and bytes that are
// not UTF-8), the others do nothing.
#pragma once

#include "platform/keychain/SecKeychain.h"
#include "tessik/base/CString.h"

// The first item the search yields for the service and account (the
// caller's reference, released with CFRelease), or null.
SecKeychainItemRef getKeyChainItem(const tessik::CStringRef &service, const tessik::CStringRef &account);

namespace tessik {

class PasswordUtilities {
  public:
    static void rememberPassword(const CStringRef &service, const CStringRef &account, const CStringRef &password,
                                 bool allowUserInteraction);
    static CStringRef getPassword(const CStringRef &service, const CStringRef &account, bool allowUserInteraction);
    // A CEncryptedString of the password's hash, or a null reference.
    static CStringRef getEncryptedPassword(const CStringRef &service, const CStringRef &account,
                                           bool allowUserInteraction);
    static void removePassword(const CStringRef &service, const CStringRef &account, bool allowUserInteraction);
};

} // namespace tessik
