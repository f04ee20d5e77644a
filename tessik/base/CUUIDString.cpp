/*
 * Gives each new object a freshly generated identifier as its text, held by the CString base.
 */
#include "tessik/base/CUUIDString.h"

#include "platform/cf/CFUUID.h"
#include "platform/internal/ScopedRef.h"

namespace tessik {

namespace {

using platform::ScopedRef;

CFStringRef newUUIDText() {
    ScopedRef<CFUUIDRef> uuid(CFUUIDCreate(kCFAllocatorDefault));
    return CFUUIDCreateString(kCFAllocatorDefault, uuid.get());
}

} // namespace

// The temporary releases the created text once the base constructor has returned.
CUUIDString::CUUIDString() : CString(ScopedRef<CFStringRef>(newUUIDText()).get()) {}

CUUIDString::~CUUIDString() = default;

} // namespace tessik
