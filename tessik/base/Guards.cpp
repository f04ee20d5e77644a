/*
 * Turns a failed null check into a CNullPointerException that names what was null. Both entry
 * points share one thrower, so their messages have the same form.
 */
#include "tessik/base/Guards.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSharedObjectRef.h"

namespace tessik {

namespace {
[[noreturn]] void throwNamedNull(const char *name) {
    CNullPointerException(CException::kNullPointerError, "Error: %s is null!", name).Throw();
}
} // namespace

void throwIfNull(const void *pointer, const char *name) {
    if (pointer == nullptr) {
        throwNamedNull(name);
    }
}

void internal::throwNullObject() { throwNamedNull("this"); }

} // namespace tessik
