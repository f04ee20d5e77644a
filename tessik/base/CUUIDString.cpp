#include "tessik/base/CUUIDString.h"

#include "platform/cf/CFUUID.h"
#include "tessik/base/internal/ScopedCFRef.h"

namespace tessik {

namespace {

using internal::ScopedCFRef;

CFStringRef newUUIDText() {
    ScopedCFRef<CFUUIDRef> uuid(CFUUIDCreate(kCFAllocatorDefault));
    return CFUUIDCreateString(kCFAllocatorDefault, uuid.get());
}

} // namespace

CUUIDString::CUUIDString() : CString(ScopedCFRef<CFStringRef>(newUUIDText()).get()) {}

CUUIDString::~CUUIDString() = default;

} // namespace tessik
