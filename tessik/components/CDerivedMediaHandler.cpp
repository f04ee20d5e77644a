/*
 * Answers a media handler's requests by calling virtual operations for a chosen few and forwarding
 * the rest to a generic handler instance that the object opens for itself. A request enters at
 * subComponentMainEntry, is sorted by dispatch, and either runs an operation of the subclass or
 * goes on to the delegate with the same parameter block. The delegate has to exist before any
 * other work, since targeting, forwarding and can-do all use it.
 */
#include "tessik/components/CDerivedMediaHandler.h"

#include "platform/movies/ComponentCalls.h"

namespace tessik {

namespace {

constexpr ComponentResult kParamErr = -50;

// Calls operation with the request's parameters; the request answers 0
// whatever the operation answers.
template <class... Args, class Operation> ComponentResult answerZero(ComponentParameters *params, Operation operation) {
    // The operation's own result is dropped here, so an operation that must make its request fail
    // has to throw.
    return platform::movies::callWithParameters<Args...>(params, [&](Args... args) {
        operation(args...);
        return ComponentResult(noErr);
    });
}

} // namespace

// m_delegate is made in the initialiser list because targetSelect needs it; the target's default
// of null is also applied before the body, so it cannot overwrite the value stored there.
CDerivedMediaHandler::CDerivedMediaHandler(ComponentInstance self)
    : CComponentObject(self), m_delegate(new CComponentInstance(MediaHandlerType, kGenericMediaHandlerSubType)) {
    // A subclass is not made yet: this is always the base's targetSelect.
    targetSelect(self);
}

CDerivedMediaHandler::~CDerivedMediaHandler() = default;

ComponentResult CDerivedMediaHandler::subComponentMainEntry(ComponentParameters *params) {
    try {
        return dispatch(params);
    } catch (const CException &) {
        return kParamErr;
    }
}

ComponentResult CDerivedMediaHandler::dispatch(ComponentParameters *params) {
    switch (params->what) {
    case kComponentTargetSelect:
        return answerZero<ComponentInstance>(params, [this](ComponentInstance target) { targetSelect(target); });
    case kMediaInitializeSelect:
        return answerZero<GetMovieCompleteParams *>(params, [this](auto complete) { initialize(complete); });
    case kMediaIdleSelect:
        return answerZero<TimeValue, int32_t, int32_t *, const TimeRecord *>(
            params, [this](auto time, auto flagsIn, auto flagsOut, auto movieTime) {
                idle(time, flagsIn, flagsOut, movieTime);
            });
    case kMediaSetGWorldSelect:
        return answerZero<CGrafPtr, GDHandle>(params, [this](auto port, auto device) { setGWorld(port, device); });
    case kMediaSetDimensionsSelect:
        return answerZero<Fixed, Fixed>(params, [this](auto width, auto height) { setDimensions(width, height); });
    // The one case whose answer depends on the operation, hence no answerZero. The original params
    // go to the delegate, so it sees the request as it was sent.
    case kMediaSetClipSelect:
        return platform::movies::callWithParameters<RgnHandle>(
            params, [&](RgnHandle region) { return setClipRegion(region) != 0 ? noErr : delegate(params); });
    case kMediaSetMatrixSelect:
        return answerZero<MatrixRecord *>(params, [this](auto matrix) { setMatrix(matrix); });
    case kMediaHasCharacteristicSelect:
        return answerZero<uint32_t, unsigned char *>(
            params, [this](auto characteristic, auto hasIt) { hasCharacteristic(characteristic, hasIt); });
    case kMediaGetNextStepTimeSelect:
        return answerZero<int16_t, TimeValue, TimeValue *, Fixed>(
            params, [this](auto flags, auto timeIn, auto timeOut, auto rate) {
                getNextStepTime(flags, timeIn, timeOut, rate);
            });
    default:
        return delegate(params);
    }
}

ComponentResult CDerivedMediaHandler::delegate(ComponentParameters *params) {
    return DelegateComponentCall(params, m_delegate->getComponentInstance());
}

ComponentResult CDerivedMediaHandler::canDo(short selector) {
    switch (selector) {
    case kComponentTargetSelect:
    case kMediaInitializeSelect:
    case kMediaIdleSelect:
    case kMediaSetDimensionsSelect:
    case kMediaSetMatrixSelect:
    case kMediaGetNextStepTimeSelect:
        return 1;
    default:
        // Asked after the fixed list, so a subclass can add selectors but cannot withdraw one:
        // answering 0 for idle changes nothing.
        if (subComponentCanDo(selector) != 0) {
            return 1;
        }
        return ComponentFunctionImplemented(m_delegate->getComponentInstance(), selector);
    }
}

ComponentResult CDerivedMediaHandler::subComponentCanDo(short /*selector*/) { return 0; }

ComponentResult CDerivedMediaHandler::targetSelect(ComponentInstance target) {
    // Stored first, so m_target holds the new target even when the component manager then answers
    // an error.
    m_target = target;
    return ComponentSetTarget(m_delegate->getComponentInstance(), target);
}

// The delegate is not asked, so a subclass must override this to report any characteristic at all.
ComponentResult CDerivedMediaHandler::hasCharacteristic(uint32_t /*characteristic*/, unsigned char *hasIt) {
    if (hasIt != nullptr) {
        *hasIt = 0;
    }
    return noErr;
}

ComponentResult CDerivedMediaHandler::setGWorld(CGrafPtr port, GDHandle device) {
    m_port = port;
    m_device = device;
    // Raised on every call, even when port and device are the same as before.
    m_gWorldChanged = 1;
    return noErr;
}

// The answer is a handled flag, not an error code: 0 makes dispatch forward the clip request to
// the delegate.
ComponentResult CDerivedMediaHandler::setClipRegion(RgnHandle /*region*/) { return 0; }

} // namespace tessik
