// The procedural toolbox's event descriptor, as far as a launch names one:
// a type code and the opaque data the descriptor holds. The launch service
// does not yet deliver an initial event (platform/toolbox/LaunchServices.h).
#pragma once

#include "platform/cf/CFBase.h"

typedef FourCharCode DescType;
typedef struct OpaqueAEDataStorageType *AEDataStorage;

struct AEDesc {
    DescType descriptorType;
    AEDataStorage dataHandle;
};
