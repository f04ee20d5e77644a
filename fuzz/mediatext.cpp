// Fuzzes the text readers of the media subsystem: the timecode parsers (the
// SMPTE and decimal text at several rates, and the archive text), the
// property-list reader and the .strings table reader. Accepted timecode text
// must give fields in range, a text form that fits its buffer, and a frame
// count that labels back to itself.
#include "platform/cf/CFData.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/cf/internal/StringsTable.h"
#include "tessik/base/CException.h"
#include "tessik/base/CString.h"
#include "tessik/timecode/CTimeCode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using tessik::CTimeCode;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void readTimecode(const tessik::CStringRef &text, double rate, bool dropFrame) {
    for (auto how : {CTimeCode::kSeparatorSetsDropFrame, CTimeCode::kDecimalWhenRateIsDecimal}) {
        CTimeCode timecode(rate, dropFrame);
        if (!timecode.setFromString(text, how)) {
            continue;
        }
        require(timecode.m_hours >= 0 && timecode.m_hours <= 23);
        require(timecode.m_minutes >= 0 && timecode.m_minutes < 60);
        require(timecode.m_seconds >= 0 && timecode.m_seconds < 60);
        char buffer[CTimeCode::k_maxSMPTEStringLength + 16];
        std::memset(buffer, 'x', sizeof buffer);
        timecode.toStringBuffer(buffer);
        require(std::strlen(buffer) < size_t(CTimeCode::k_maxSMPTEStringLength));
        if (!timecode.treatStringAsDecimal()) {
            const int frame = timecode.frameNumber();
            CTimeCode again(rate, timecode.m_dropFrame != 0);
            again.setFromFrameNum(frame);
            require(again.frameNumber() == frame);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    platform::cf::parseStringsTable(bytes);

    CFDataRef xml = CFDataCreate(nullptr, data, static_cast<CFIndex>(size));
    if (CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, xml, kCFPropertyListImmutable, nullptr)) {
        CFRelease(list);
    }
    CFRelease(xml);

    if (std::memchr(data, 0, size) != nullptr) {
        return 0;
    }
    tessik::CStringRef text;
    try {
        text = new tessik::CString(bytes.c_str(), kCFStringEncodingUTF8);
    } catch (const tessik::CException &) {
        return 0; // not UTF-8
    }
    for (double rate : {25.0, 29.97, 100.0, 12.5, 0.25}) {
        readTimecode(text, rate, rate == 29.97);
    }
    try {
        CTimeCode archived(25, false);
        archived.setFromArchiveString(text);
        archived.toArchiveString();
    } catch (const tessik::CException &) {
        // Malformed text, an unknown rate or a count outside 32 bits.
    }
    return 0;
}
