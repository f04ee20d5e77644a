// tessik::StringUtilities: a string as a length-prefixed 255-byte string for
// the procedural toolbox, localized strings from a bundle's "Localizable"
// table, and URL percent escapes added or removed.
//
// makeStr255 copies the string's UTF-8 bytes after a count byte, and a zero
// byte after them when terminate is true; more than 255 bytes (254 with the
// zero) throw CParamException "String to long to make str255: %s" and leave
// the buffer untouched. localizedString answers the bundle's text for the
// key, the key itself for a key no table holds, and a null reference for a
// null bundle or an identifier no bundle has. escapeString escapes, in
// UTF-8, what may not stand in a URL; unEscapeString replaces every escape
// (a malformed one, or one that is not UTF-8, throws CNullPointerException
// "Error: m_str is null!"). A null string throws the null-reference errors.
#pragma once

#include "platform/cf/CFBundle.h"
#include "tessik/base/CString.h"

namespace tessik::StringUtilities {

void makeStr255(const CStringRef &text, unsigned char (&buffer)[256], bool terminate);

// From the application's main bundle.
CStringRef localizedString(const CStringRef &key);
CStringRef localizedString(const CStringRef &bundleIdentifier, const CStringRef &key);
CStringRef localizedString(CFBundleRef bundle, const CStringRef &key);

// unused is not looked at.
CStringRef escapeString(const CStringRef &text, unsigned char unused);
CStringRef unEscapeString(const CStringRef &text);

} // namespace tessik::StringUtilities
