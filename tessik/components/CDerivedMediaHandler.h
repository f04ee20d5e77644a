// tessik::CDerivedMediaHandler: the base of a client's media handler that is
// derived from the toolkit's generic base media handler ('mhlr' 'gnrc').
//
// Construction opens the generic handler as the object's delegate and makes
// the object's own instance its target, so the delegate addresses the
// derived handler; when no generic handler can be opened it throws
// CNullPointerException "Error: m_ci is null!" (the open request then
// answers -2005). The delegate is closed with the object.
//
// Requests: target (-6) goes to targetSelect; 0x501 initialize, 0x503 idle,
// 0x50C setGWorld, 0x50D setDimensions, 0x50F setMatrix, 0x51A
// hasCharacteristic and 0x522 getNextStepTime go to their operations and
// answer 0 whatever the operation answers; 0x50E goes to setClipRegion and,
// when that answers 0 (not handled), on to the delegate, whose answer it
// then is. Every other request is passed to the delegate unchanged and
// answers what the delegate answers. A request that carries fewer parameters
// than its operation takes answers -50 and calls nothing.
//
// Can-do: 1 for -6, 0x501, 0x503, 0x50D, 0x50F and 0x522; otherwise 1 when
// subComponentCanDo answers nonzero; otherwise the delegate's can-do (so
// 0x50C, 0x50E and 0x51A are the delegate's to answer).
//
// A CException thrown while handling a request answers -50, whatever its
// error number: unlike the component entry, which answers the error number.
// Any other exception passes out to the component entry.
//
// Parameters arrive as the request's slots carry them: pointers at full
// width, values as 32 bits (the 16-bit flags of 0x522 as 16).
#pragma once

#include "platform/movies/MediaHandlers.h"
#include "platform/movies/QDOffscreen.h"
#include "tessik/base/CComponentInstance.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/components/CComponentObject.h"

#include <cstdint>

namespace tessik {

class CDerivedMediaHandler : public CComponentObject {
  public:
    static constexpr OSType componentType = MediaHandlerType;

    explicit CDerivedMediaHandler(ComponentInstance self);
    ~CDerivedMediaHandler() override;

    ComponentResult subComponentMainEntry(ComponentParameters *params) override;
    ComponentResult canDo(short selector) override;

    // The subclass's own can-do for selectors the base does not claim; the
    // base answers 0.
    virtual ComponentResult subComponentCanDo(short selector);
    virtual ComponentResult idle(TimeValue atMediaTime, int32_t flagsIn, int32_t *flagsOut,
                                 const TimeRecord *movieTime) = 0;
    // Stores the target and makes it the delegate's target; answers what the
    // component manager answers.
    virtual ComponentResult targetSelect(ComponentInstance target);
    // The base stores false in *hasIt.
    virtual ComponentResult hasCharacteristic(uint32_t characteristic, unsigned char *hasIt);
    virtual ComponentResult setDimensions(Fixed width, Fixed height) = 0;
    virtual ComponentResult initialize(GetMovieCompleteParams *params) = 0;
    virtual ComponentResult setMatrix(MatrixRecord *matrix) = 0;
    // The base stores port and device and sets the graphics-world-changed
    // flag to 1.
    virtual ComponentResult setGWorld(CGrafPtr port, GDHandle device);
    // Nonzero when the subclass handled the clip itself; the base answers 0.
    virtual ComponentResult setClipRegion(RgnHandle region);
    virtual ComponentResult getNextStepTime(int16_t flags, TimeValue mediaTimeIn, TimeValue *mediaTimeOut,
                                            Fixed rate) = 0;

  protected:
    CSharedObjectRef<CComponentInstance> m_delegate;
    // The instance requests are addressed to: the object's own after
    // construction.
    ComponentInstance m_target = nullptr;
    // 1 after construction and after every setGWorld; only subclasses read
    // or clear it.
    int32_t m_gWorldChanged = 1;
    CGrafPtr m_port = nullptr;
    GDHandle m_device = nullptr;

  private:
    ComponentResult dispatch(ComponentParameters *params);
    ComponentResult delegate(ComponentParameters *params);
};

} // namespace tessik
