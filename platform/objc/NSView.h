// The object framework's view, opaque to the framework: user-interface
// plug-ins install themselves into one.
#pragma once

#include "platform/objc/NSObject.h"

class NSView : public NSObject {};
