// tessik::CAEDesc: owns one event descriptor of the procedural toolbox and
// disposes of it when it goes.
//
// It is the platform's descriptor itself (a type code, then the data
// handle), so its address serves wherever an AEDesc* is taken. Made empty it
// is the null descriptor; made from a type and a handle it holds a copy of
// all the handle's bytes, and a failure throws CException of type 1 whose
// error number is the status and whose message is "error: AECreateDesc
// failed: <status>". Not copyable.
#pragma once

#include "platform/toolbox/AEDataModel.h"

namespace tessik {

class CAEDesc : public AEDesc {
  public:
    CAEDesc();
    CAEDesc(unsigned long type, Handle data);
    CAEDesc(const CAEDesc &) = delete;
    CAEDesc &operator=(const CAEDesc &) = delete;
    ~CAEDesc();

    // Exchanges the two descriptors, type and data.
    void swap(CAEDesc &other);
    // The descriptor, now the caller's; this one is left the null descriptor.
    AEDesc release();
};

} // namespace tessik
