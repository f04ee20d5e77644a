/*
 * Has the toolbox build the event directly in the inherited descriptor, so CAEDesc's destructor
 * disposes of it.
 */
#include "tessik/scripting/CQuorvelEvent.h"

#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

namespace tessik {

const AEAddressDesc CQuorvelEvent::noTarget = {typeNull, nullptr};

CQuorvelEvent::CQuorvelEvent(unsigned long eventClass, unsigned long eventID) {
    const OSErr status = AECreateAppleEvent(static_cast<AEEventClass>(eventClass), static_cast<AEEventID>(eventID),
                                            &noTarget, kAutoGenerateReturnID, kAnyTransactionID, this);
    // The base is already complete here, so its destructor still runs when this throws.
    if (status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "AECreateQuorvelEvent failed: %d", status);
    }
}

} // namespace tessik
