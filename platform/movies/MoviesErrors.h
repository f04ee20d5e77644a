// The movie toolkit's statuses: 0 (noErr) is success, anything else a
// failure. paramErr is the toolbox's (platform/toolbox/FSRef.h).
#pragma once

#include "platform/toolbox/FSRef.h"

enum : OSErr {
    userCanceledErr = -128,
    couldNotResolveDataRef = -2000,
    // No image-description extension of the asked type and index.
    codecExtensionNotFoundErr = -8971,
};

enum : OSStatus {
    // The object has no such property (or none of that class).
    kKestoPropertyNotSupportedErr = -2195,
    // The caller's room does not fit the property's value.
    kKestoPropertyBadValueSizeErr = -2196,
};
