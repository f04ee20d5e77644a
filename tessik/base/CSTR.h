// tessik::CSTR: the factories that make a CStringRef from C text, another
// string, a platform string or an object-framework string. Each returns a
// reference to a new string holding its own copy of the text, or a null
// reference for a null argument.
//
// CSTR(const char*) reads the text as Mac Roman (pure ASCII reads the same
// in every encoding): text that comes from the operating system is UTF-8 and
// is made with CString(str, kCFStringEncodingUTF8) instead.
#pragma once

#include "platform/toolbox/MacMemory.h"
#include "tessik/base/CString.h"

class NSString;

namespace tessik {

CStringRef CSTR(const char *str);
CStringRef CSTR(const CStringRef &str);
CStringRef CSTR(const CFStringRef cfString);
CStringRef CSTR(NSString *nsString);
// The handle's bytes read as a C string in the system encoding, so a zero
// byte inside ends the text; the empty text for a handle of no bytes.
CStringRef CSTR(Handle handle);

} // namespace tessik
