// The base library's URL text calls: adding and removing percent escapes.
//
// Adding escapes writes every character that RFC 2396 does not allow in a
// URL (controls, space, non-ASCII characters and " < > [ \ ] ^ ` { | })
// as '%' and two upper-case hexadecimal digits for each byte of its form in
// the encoding; the reserved and unreserved characters, and '%' and '#'
// (which URL text uses for escapes and fragments), stay as they are.
// Characters in charactersToLeaveUnescaped are never escaped; legal ones in
// legalURLCharactersToBeEscaped are escaped too; either set may be null.
// A character with no form in the encoding gives a null result.
//
// Removing escapes reads each run of escapes as UTF-8 and replaces it by its
// characters, except those in charactersToLeaveEscaped, whose escapes stay.
// A null set leaves every escape; the empty string replaces all. A '%' not
// followed by two hexadecimal digits, or a run that is not UTF-8, gives a
// null result. Both return a new string, the caller's reference.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFString.h"

CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef allocator, CFStringRef originalString,
                                                    CFStringRef charactersToLeaveUnescaped,
                                                    CFStringRef legalURLCharactersToBeEscaped,
                                                    CFStringEncoding encoding);
CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef allocator, CFStringRef originalString,
                                                       CFStringRef charactersToLeaveEscaped);
