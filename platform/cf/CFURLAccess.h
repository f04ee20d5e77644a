// Reading the resource a URL names.
//
// The stand-in reads "file" URLs of this host (no host, or "localhost"):
// the regular file at the URL's path, read whole. Other schemes, other
// hosts, and anything that is no regular file (a folder, a FIFO, a device)
// are refused. No properties are read: *properties, when asked for, is set
// to null.
#pragma once

#include "platform/cf/CFArray.h"
#include "platform/cf/CFBase.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFURLObject.h"

enum : SInt32 {
    kCFURLUnknownError = -10,
    kCFURLUnknownSchemeError = -11,
    kCFURLResourceNotFoundError = -12,
    kCFURLResourceAccessViolationError = -13,
};

// True with *resourceData set to new data (the caller's reference) holding
// the resource's bytes; false with *errorCode (when given) set to one of the
// codes above. A null url or resourceData is a programming error: the
// process stops with a message.
Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef allocator, CFURLRef url, CFDataRef *resourceData,
                                                 CFDictionaryRef *properties, CFArrayRef desiredProperties,
                                                 SInt32 *errorCode);
