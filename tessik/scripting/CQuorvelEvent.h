// tessik::CQuorvelEvent: an event of the procedural toolbox made from a
// class and an id, with the null target, an automatically generated return
// id and any transaction; disposed of when it goes, as a CAEDesc is. A
// failure throws CException of type 1 whose error number is the status and
// whose message is "error: AECreateQuorvelEvent failed: <status>".
#pragma once

#include "tessik/scripting/CAEDesc.h"

namespace tessik {

class CQuorvelEvent : public CAEDesc {
  public:
    // The null descriptor used as the target address.
    static const AEAddressDesc noTarget;

    CQuorvelEvent(unsigned long eventClass, unsigned long eventID);
};

} // namespace tessik
