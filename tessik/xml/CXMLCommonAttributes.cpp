/*
 * Collects the name, identifier and creation date attributes for an element. Repeated calls to
 * setNameDateID add further triples until reset empties the list.
 */
#include "tessik/xml/CXMLCommonAttributes.h"

#include "platform/cf/CFDate.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/CUUIDString.h"
#include "tessik/base/Guards.h"

#include <cmath>
#include <ctime>

namespace tessik {

namespace {

// The present date in GMT, as "MM/DD/YYYY".
CStringRef todayInGMT() {
    // CFAbsoluteTime counts from the start of 2001, so the constant shifts it to the 1970 epoch of
    // time_t.
    const auto now =
        static_cast<std::time_t>(std::floor(CFAbsoluteTimeGetCurrent() + kCFAbsoluteTimeIntervalSince1970));
    std::tm date{};
    gmtime_r(&now, &date);
    // tm_mon starts at 0 and tm_year at 1900: 0 and 100 print as month 01 and year 2000.
    return CStringRef(CString::sprintf("%.2d/%.2d/%.4d", date.tm_mon + 1, date.tm_mday, date.tm_year + 1900));
}

CXMLAttributePairRef newPair(const char *name, const CStringRef &value) {
    return CXMLAttributePairRef(new CXMLAttributePair(CSTR(name), value));
}

} // namespace

void CXMLCommonAttributes::reset() { m_attributes.clear(); }

void CXMLCommonAttributes::setNameDateID(const CStringRef &name) {
    // The string's own guard.
    throwIfNull(name.get(), "this");
    // All three pairs exist before the list is touched, so a throw while building one leaves
    // m_attributes unchanged.
    const CXMLAttributePairRef pairs[] = {
        newPair("name", CStringRef(new CString(*name, CString::kAddPercentEscapes))),
        newPair("id", CStringRef(new CUUIDString)),
        newPair("creationDate", todayInGMT()),
    };
    m_attributes.insert(m_attributes.end(), std::begin(pairs), std::end(pairs));
}

} // namespace tessik
