/*
 * Carries the failure paths of reference counting. LogNullRef and throwReleasedTooOften raise
 * parameter errors, the destructor can only print, and releaseWithoutThrowing turns a CException
 * from Release into a report for its noexcept callers.
 */
#include "tessik/base/CSharedObject.h"

#include "tessik/base/CException.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/internal/SystemError.h"

#include <cstdio>

namespace tessik {

CSharedObject::~CSharedObject() {
    // Release deletes at exactly 0, so that path prints nothing.
    if (mRefCount.load(std::memory_order_relaxed) > 0) {
        std::fprintf(stderr, "DELETING OBJECT THAT IS REFERENCED (this = 0x%lx)\n",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    }
}

void CSharedObject::LogNullRef() {
    CException(CException::kParamError, "INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE").Throw();
}

void CSharedObject::throwReleasedTooOften() {
    CException(CException::kParamError, "REFERENCE WAS SOMEHOW RELEASED TOO MANY TIMES").Throw();
}

namespace internal {
void releaseWithoutThrowing(CSharedObject *object) noexcept {
    try {
        // This may delete the object, so nothing touches it afterwards.
        object->Release();
    } catch (const CException &e) {
        reportSwallowedException("CSharedObjectRef", e);
    }
}
} // namespace internal

} // namespace tessik
