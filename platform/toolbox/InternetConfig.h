// The procedural toolbox's Internet preferences, read only.
//
// The preferences are the string values of the top-level dictionary of the
// XML property list (platform/cf/CFPropertyList.h)
// <config>/tessik/InternetPreferences.plist of the process's own user, where
// <config> is $XDG_CONFIG_HOME, else ~/.config ("SMTPHost", "Email"). The
// file is read by ICStart; a missing or malformed one holds no preferences.
// A value is handed out as a length-prefixed string: one length byte, then
// that many bytes of its UTF-8 text, cut to the caller's area (and to 255
// bytes). One instance is used by one thread at a time.
#pragma once

#include "platform/cf/CFBase.h"

typedef struct OpaqueICInstance *ICInstance;
typedef SInt32 ICAttr;
typedef const unsigned char *ConstStr255Param;

enum : OSStatus {
    icPrefNotFoundErr = -666,
    icParamErr = -50,
};

// A new instance in *inst (ICStop ends it); the signature names the caller
// and is not used. icParamErr for a null inst.
OSStatus ICStart(ICInstance *inst, OSType signature);
OSStatus ICStop(ICInstance inst);
// key is a length-prefixed name. On success buf holds the value, *size
// (which gives the area's size on entry) the bytes written and *attr (when
// given) 0; icPrefNotFoundErr when there is no string under the key;
// icParamErr for a null instance, key, buf or size, or an area of no bytes.
OSStatus ICGetPref(ICInstance inst, ConstStr255Param key, ICAttr *attr, void *buf, long *size);
