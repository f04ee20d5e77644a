// How the launch service hands a launched application its initial event.
#pragma once

#include "platform/toolbox/AEDataModel.h"

#include <sys/types.h>

namespace platform::toolbox::events {

// Whether event is an event that can be delivered (checked before the launch).
bool isDeliverableEvent(const AppleEvent *event);
// Waits until the process listens, for the default time-out of the event
// service, then sends it the event without asking for a reply. noErr;
// procNotFound when it ends first; errAETimeout when it never listens.
OSStatus deliverInitialEvent(pid_t pid, const AppleEvent *event);

} // namespace platform::toolbox::events
