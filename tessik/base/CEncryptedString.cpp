#include "tessik/base/CEncryptedString.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <crypt.h>

#include <cerrno>
#include <memory>

namespace tessik {

namespace {

// Extended DES: 725 rounds ("J9.."), salt "Tssk".
constexpr char kSalt[] = "_J9..Tssk";

} // namespace

CEncryptedString::CEncryptedString(const char *str, CFStringEncoding encoding) : CString(str, encoding) {}

CEncryptedString::~CEncryptedString() = default;

const char *CEncryptedString::encryptString(const CStringRef &inStr, bool encrypt) {
    throwIfNull(static_cast<const CSharedObjectRef<CDataValue> &>(inStr).get(), "inStr");
    // A value that is no string fails as the string's own guard does.
    throwIfNull(inStr.get(), "this");
    if (!encrypt) {
        return inStr->getCharPtr();
    }
    // crypt_r's state is large (tens of kilobytes): made once per thread.
    thread_local std::unique_ptr<crypt_data> state;
    if (!state) {
        state = std::make_unique<crypt_data>();
    }
    errno = 0;
    const char *hash = crypt_r(inStr->getUTF8Ptr(), kSalt, state.get());
    // crypt(3) reports failure by a null result or a token starting with '*'.
    if (hash == nullptr || hash[0] == '*') {
        internal::throwSystemError<CParamException>(kinds::kParam, errno != 0 ? errno : EINVAL, "crypt failed");
    }
    return hash;
}

} // namespace tessik
