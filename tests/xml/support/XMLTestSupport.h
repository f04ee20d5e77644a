// Helpers shared by the XML tests.
#pragma once

#include "tessik/base/CException.h"
#include "tessik/base/CSTR.h"
#include "tessik/xml/CXMLService.h"
#include "tests/support/Exceptions.h"

#include <cstdio>
#include <functional>
#include <string>

namespace xmltest {

inline tessik::CStringRef S(const char *text) { return tessik::CSTR(text); }

inline std::string text(const tessik::CStringRef &string) { return string.isNull() ? "(null)" : string->getCharPtr(); }

// A document parsed from a string (whitespace-only text dropped).
inline tessik::CXMLServiceRef parse(const char *xml) { return tessik::CXMLServiceRef(new tessik::CXMLService(S(xml))); }

inline std::string written(const tessik::CXMLServiceRef &node) { return text(node->copyToCString()); }

} // namespace xmltest
