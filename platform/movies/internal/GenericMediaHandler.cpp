/*
 * Implements a component that does no media work: it accepts requests in one selector range with
 * noErr and logs each with its target, so tests can see what callers sent. Opening allocates a
 * small record that comes back as the storage of later requests until close deletes it. The
 * registration, the log and the forced can-do answers live in one shared state behind a mutex,
 * which the testing functions at the end read and change.
 */
#include "platform/movies/internal/GenericMediaHandler.h"

#include "platform/movies/ComponentCalls.h"
#include "platform/movies/MediaHandlers.h"
#include "platform/movies/MoviesTesting.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr SInt16 kFirstMediaSelector = 0x500;
constexpr SInt16 kLastMediaSelector = 0x5FF;

// One open instance: the instance its requests are addressed to.
struct HandlerInstance {
    // The instance itself from open on, until a target request names another.
    ComponentInstance target;
};

// What tests see of the handler, and its registration.
struct HandlerState {
    std::mutex mutex;
    Component registration = nullptr;
    std::map<SInt16, ComponentResult> canDoAnswers;
    std::vector<platform::movies::testing::MediaHandlerRequest> requests;
};

// Never destroyed: instances held by static objects are closed during exit.
HandlerState &state() {
    static HandlerState &shared = *new HandlerState;
    return shared;
}

void record(SInt16 selector, ComponentInstance target) {
    HandlerState &shared = state();
    std::lock_guard lock(shared.mutex);
    shared.requests.push_back({selector, target});
}

// Decides both the can-do answer and the result of requests that have no case of their own in
// handleRequest, so the two agree unless a test forces an answer. Both ends of the media range are
// included.
bool answers(SInt16 selector) {
    switch (selector) {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
    case kComponentCanDoSelect:
    case kComponentTargetSelect:
        return true;
    default:
        return selector >= kFirstMediaSelector && selector <= kLastMediaSelector;
    }
}

ComponentResult canDo(SInt16 selector) {
    HandlerState &shared = state();
    std::lock_guard lock(shared.mutex);
    // A forced answer changes only what is reported: handleRequest still accepts or refuses the
    // selector itself by answers.
    auto forced = shared.canDoAnswers.find(selector);
    if (forced != shared.canDoAnswers.end()) {
        return forced->second;
    }
    return answers(selector) ? 1 : 0;
}

ComponentResult open(ComponentInstance self) {
    auto *instance = new HandlerInstance{self};
    SetComponentInstanceStorage(self, reinterpret_cast<Handle>(instance));
    record(kComponentOpenSelect, self);
    return noErr;
}

ComponentResult handleRequest(ComponentParameters *params, HandlerInstance *instance) {
    const SInt16 selector = params->what;
    switch (selector) {
    case kComponentCloseSelect:
        // Logged first, since the target is read from the instance that is deleted next.
        record(selector, instance->target);
        delete instance;
        return noErr;
    case kComponentCanDoSelect:
        record(selector, instance->target);
        return platform::movies::callWithParameters<SInt16>(params, canDo);
    case kComponentTargetSelect:
        return platform::movies::callWithParameters<ComponentInstance>(params, [&](ComponentInstance target) {
            // Stored before logging, so this entry and the instance's later ones carry the new
            // target.
            instance->target = target;
            record(selector, target);
            return ComponentResult(noErr);
        });
    default:
        // Refused selectors are logged as well, before the result is chosen.
        record(selector, instance->target);
        return answers(selector) ? ComponentResult(noErr) : badComponentSelector;
    }
}

ComponentResult genericMediaHandler(ComponentParameters *params, Handle storage) {
    if (params->what == kComponentOpenSelect) {
        return platform::movies::callWithParameters<ComponentInstance>(params, open);
    }
    // Only open may come without storage; any other request needs the record that open made.
    auto *instance = reinterpret_cast<HandlerInstance *>(storage);
    return instance == nullptr ? badComponentInstance : handleRequest(params, instance);
}

OSErr changeRegistration(bool registered) {
    HandlerState &shared = state();
    std::lock_guard lock(shared.mutex);
    // Already in the wanted state: succeeds without registering a second time or unregistering
    // nothing.
    if (registered == (shared.registration != nullptr)) {
        return noErr;
    }
    if (!registered) {
        const OSErr status = UnregisterComponent(shared.registration);
        // After a failure the registration is kept, so the state still says registered and a later
        // call can try again.
        if (status == noErr) {
            shared.registration = nullptr;
        }
        return status;
    }
    const ComponentDescription description{MediaHandlerType, kGenericMediaHandlerSubType, 0, 0, 0};
    shared.registration = RegisterComponent(&description, genericMediaHandler, 1, nullptr, nullptr, nullptr);
    return shared.registration != nullptr ? OSErr(noErr) : OSErr(paramErr);
}

} // namespace

namespace platform::movies::internal {

void registerGenericMediaHandler() {
    // Runs once per process, so a handler that a test has unregistered is not brought back by a
    // later call; setGenericMediaHandlerRegistered does that.
    static std::once_flag once;
    std::call_once(once, [] { changeRegistration(true); });
}

} // namespace platform::movies::internal

namespace platform::movies::testing {

std::vector<MediaHandlerRequest> takeGenericMediaHandlerRequests() {
    HandlerState &shared = state();
    std::lock_guard lock(shared.mutex);
    // Returning the log and emptying it happen under one lock, so a request logged meanwhile is
    // neither lost nor returned twice.
    return std::exchange(shared.requests, {});
}

OSErr setGenericMediaHandlerRegistered(bool registered) { return changeRegistration(registered); }

void setGenericMediaHandlerCanDo(SInt16 selector, ComponentResult answer) {
    HandlerState &shared = state();
    std::lock_guard lock(shared.mutex);
    // Holds for all instances and replaces an earlier answer for the selector, until
    // resetGenericMediaHandlerCanDo clears it.
    shared.canDoAnswers[selector] = answer;
}

void resetGenericMediaHandlerCanDo() {
    HandlerState &shared = state();
    std::lock_guard lock(shared.mutex);
    shared.canDoAnswers.clear();
}

} // namespace platform::movies::testing
