// tessik::CEncryptedString: a string that holds a one-way hash of a text,
// and the hashing itself.
//
// encryptString(str, true) is crypt(3) of the text's UTF-8 bytes with one
// fixed extended-DES salt ("_" then four characters of iteration count and
// four of salt): 20 characters, the 9 of the salt and 11 of hash. Equal texts
// give equal hashes, so a stored result is compared with the hash of a
// candidate made the same way. It is a comparison hash, not a way to store
// passwords: the salt is the same for everyone and extended DES is weak and
// reads only 7 bits of each byte; keep real passwords in the keychain.
//
// The result lives in storage of the calling thread, overwritten by that
// thread's next hashing: copy it before hashing again. Errors: a null
// reference throws CNullPointerException "Error: inStr is null!"; a failure
// of crypt(3) throws CParamException with its error number.
#pragma once

#include "tessik/base/CString.h"

namespace tessik {

class CEncryptedString : public CString {
  public:
    // As CString(const char*, CFStringEncoding).
    CEncryptedString(const char *str, CFStringEncoding encoding);
    ~CEncryptedString() override;

    // encrypt false: the string's own C string, unchanged; true: its hash.
    static const char *encryptString(const CStringRef &inStr, bool encrypt);
};

} // namespace tessik
