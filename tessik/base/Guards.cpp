#include "tessik/base/Guards.h"

#include "tessik/base/CExceptionSubclasses.h"

namespace tessik {

void throwIfNull(const void *pointer, const char *name) {
    if (pointer == nullptr) {
        CNullPointerException(CException::kNullPointerError, "Error: %s is null!", name).Throw();
    }
}

} // namespace tessik
