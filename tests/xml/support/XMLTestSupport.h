// Helpers shared by the XML tests.
#pragma once

#include "tessik/base/CException.h"
#include "tessik/base/CSTR.h"
#include "tessik/xml/CXMLService.h"

#include <cstdio>
#include <functional>
#include <string>

namespace xmltest {

// The kind word and message of the CException that action throws, as
// "0x02000000 Error: name is null!", or "no exception".
inline std::string thrown(const std::function<void()> &action) {
    try {
        action();
    } catch (const tessik::CException &e) {
        char kind[16];
        std::snprintf(kind, sizeof kind, "0x%08x ", e.getKind().word());
        return kind + std::string(e.getMessage());
    }
    return "no exception";
}

inline tessik::CStringRef S(const char *text) { return tessik::CSTR(text); }

inline std::string text(const tessik::CStringRef &string) { return string.isNull() ? "(null)" : string->getCharPtr(); }

// A document parsed from a string (whitespace-only text dropped).
inline tessik::CXMLServiceRef parse(const char *xml) { return tessik::CXMLServiceRef(new tessik::CXMLService(S(xml))); }

inline std::string written(const tessik::CXMLServiceRef &node) { return text(node->copyToCString()); }

} // namespace xmltest
