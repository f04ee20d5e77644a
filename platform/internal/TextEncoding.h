// Conversions between encoded bytes and the UTF-16 units a string holds.
//
// The encodings are the base library's numbers: 0 Mac Roman (iconv's
// "MACINTOSH"), 0x08000100 UTF-8 (strict: overlong forms, surrogates and
// values above U+10FFFF are refused), 0x0100 UTF-16. Any other number fails.
// A failure is an empty optional, never a partial result. Conversions are
// safe on any thread. UTF-8 is decoded and encoded here; Mac Roman goes
// through a table of its 256 characters read once from iconv; UTF-16 goes
// through iconv.
#pragma once

#include "platform/cf/CFString.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Decodes bytes in the encoding. UTF-16 is read big-endian; as an external
// representation a leading byte-order mark chooses the order and is dropped,
// otherwise a byte-order mark stays in the text as U+FEFF.
std::optional<std::u16string> decodeText(std::string_view bytes, CFStringEncoding encoding,
                                         bool externalRepresentation);

// Encodes units in the encoding (UTF-16 as big-endian, without byte-order
// mark). Fails when a unit has no form there (an unpaired surrogate, or a
// character Mac Roman lacks).
std::optional<std::string> encodeText(std::u16string_view units, CFStringEncoding encoding);

// The number of UTF-16 units of strict UTF-8 text; empty when the bytes are
// not UTF-8.
std::optional<size_t> utf8UnitCount(std::string_view bytes);
// The UTF-16 units of bytes that utf8UnitCount accepted.
std::u16string unitsOfUTF8(std::string_view utf8);
// The most UTF-8 bytes one Mac Roman byte takes (each is one UTF-16 unit).
constexpr std::size_t kMacRomanUTF8Width = 3;
// Writes the UTF-8 form of Mac Roman bytes to out, which has room for
// kMacRomanUTF8Width * bytes.size() + 1 bytes; returns its length, or empty
// for a byte iconv does not decode. No terminating zero is written.
std::optional<std::size_t> writeUTF8OfMacRoman(std::string_view bytes, char *out);

// True when every unit is below 0x80.
bool isASCII(std::u16string_view units);
bool isASCII(std::string_view bytes);

} // namespace platform
