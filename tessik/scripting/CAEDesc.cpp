/*
 * Builds, swaps and gives up toolbox descriptors in place, since the object is itself the AEDesc
 * that the calls fill.
 */
#include "tessik/scripting/CAEDesc.h"

#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

#include <utility>

namespace tessik {

CAEDesc::CAEDesc() : AEDesc{typeNull, nullptr} {}

CAEDesc::CAEDesc(unsigned long type, Handle data) : AEDesc{typeNull, nullptr} {
    const Size size = data == nullptr ? 0 : GetHandleSize(data);
    // A null or empty handle goes in as a null pointer with size 0 and is never dereferenced.
    const OSErr status = AECreateDesc(static_cast<DescType>(type), size == 0 ? nullptr : *data, size, this);
    if (status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "AECreateDesc failed: %d", status);
    }
}

CAEDesc::~CAEDesc() { AEDisposeDesc(this); }

void CAEDesc::swap(CAEDesc &other) {
    std::swap(descriptorType, other.descriptorType);
    std::swap(dataHandle, other.dataHandle);
}

AEDesc CAEDesc::release() {
    const AEDesc held{descriptorType, dataHandle};
    // Left null so the destructor does not dispose of the data just handed out.
    AEInitializeDesc(this);
    return held;
}

} // namespace tessik
