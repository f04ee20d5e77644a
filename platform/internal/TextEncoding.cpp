#include "platform/internal/TextEncoding.h"

#include "platform/internal/WideVectors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <tuple>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The units a string holds, in host byte order.
constexpr const char *kHostUTF16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

const char *iconvName(CFStringEncoding encoding) {
    switch (encoding) {
    case kCFStringEncodingMacRoman:
        return "MACINTOSH";
    case kCFStringEncodingUTF8:
        return "UTF-8";
    case kCFStringEncodingUnicode:
        return "UTF-16BE";
    default:
        return nullptr;
    }
}

// One iconv conversion descriptor, closed with the scope.
class Converter {
  public:
    Converter(const char *to, const char *from) : m_descriptor(iconv_open(to, from)) {}
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    ~Converter() {
        if (isOpen()) {
            iconv_close(m_descriptor);
        }
    }
    bool isOpen() const { return m_descriptor != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_descriptor; }

  private:
    iconv_t m_descriptor;
};

std::optional<std::string> convert(std::string_view input, const char *to, const char *from) {
    const Converter converter(to, from);
    if (!converter.isOpen()) {
        return std::nullopt;
    }
    // Two output bytes per input byte hold every conversion made here;
    // grow anyway should iconv ask for more.
    std::string output(input.size() * 2 + 8, '\0');
    char *in = const_cast<char *>(input.data());
    size_t inLeft = input.size();
    size_t done = 0;
    while (inLeft > 0) {
        char *out = output.data() + done;
        size_t outLeft = output.size() - done;
        const size_t result = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
        done = output.size() - outLeft;
        if (result == static_cast<size_t>(-1)) {
            if (errno != E2BIG) {
                return std::nullopt;
            }
            output.resize(output.size() * 2);
        }
    }
    output.resize(done);
    return output;
}

std::u16string widenASCII(std::string_view bytes) {
    std::u16string units(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        units[i] = static_cast<unsigned char>(bytes[i]);
    }
    return units;
}

std::u16string unitsFromHostBytes(const std::string &bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::copy_n(bytes.data(), units.size() * 2, reinterpret_cast<char *>(units.data()));
    return units;
}

std::string narrowASCII(std::u16string_view units) {
    std::string bytes(units.size(), '\0');
    for (size_t i = 0; i < units.size(); ++i) {
        bytes[i] = static_cast<char>(units[i]);
    }
    return bytes;
}

// The byte order a UTF-16 external representation names by its mark, and the
// bytes after the mark.
std::pair<const char *, std::string_view> utf16Order(std::string_view bytes) {
    if (bytes.size() >= 2) {
        const auto first = static_cast<unsigned char>(bytes[0]);
        const auto second = static_cast<unsigned char>(bytes[1]);
        if (first == 0xFE && second == 0xFF) {
            return {"UTF-16BE", bytes.substr(2)};
        }
        if (first == 0xFF && second == 0xFE) {
            return {"UTF-16LE", bytes.substr(2)};
        }
    }
    return {"UTF-16BE", bytes};
}

// The unit a byte decodes to, or kNoUnit when iconv does not decode it.
constexpr char16_t kNoUnit = 0xFFFF;

// Mac Roman's 256 characters as iconv decodes them, read once.
const std::array<char16_t, 256> &macRomanUnits() {
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> units{};
        for (unsigned byte = 0; byte < units.size(); ++byte) {
            const char c = static_cast<char>(byte);
            const auto converted = convert(std::string_view(&c, 1), kHostUTF16, "MACINTOSH");
            units[byte] = converted && converted->size() == 2 ? unitsFromHostBytes(*converted)[0] : kNoUnit;
        }
        return units;
    }();
    return table;
}

// The bytes above ASCII by the unit they decode to, sorted by unit.
const std::vector<std::pair<char16_t, char>> &macRomanBytes() {
    static const std::vector<std::pair<char16_t, char>> table = [] {
        std::vector<std::pair<char16_t, char>> bytes;
        for (unsigned byte = 0x80; byte < 0x100; ++byte) {
            if (macRomanUnits()[byte] != kNoUnit) {
                bytes.emplace_back(macRomanUnits()[byte], static_cast<char>(byte));
            }
        }
        std::sort(bytes.begin(), bytes.end());
        return bytes;
    }();
    return table;
}

std::optional<std::u16string> unitsOfMacRoman(std::string_view bytes) {
    const auto &table = macRomanUnits();
    std::u16string units(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        units[i] = table[static_cast<unsigned char>(bytes[i])];
        if (units[i] == kNoUnit) {
            return std::nullopt;
        }
    }
    return units;
}

std::optional<std::string> macRomanOfUnits(std::u16string_view units) {
    std::string bytes(units.size(), '\0');
    const auto &table = macRomanBytes();
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] < 0x80) {
            bytes[i] = static_cast<char>(units[i]);
            continue;
        }
        const auto found = std::lower_bound(table.begin(), table.end(), units[i],
                                            [](const auto &entry, char16_t unit) { return entry.first < unit; });
        if (found == table.end() || found->first != units[i]) {
            return std::nullopt;
        }
        bytes[i] = found->second;
    }
    return bytes;
}

constexpr bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the UTF-8 form of a code point.
void appendUTF8(std::string &out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The UTF-8 form of a Mac Roman byte, stored as one 4-byte word: its bytes
// and its length, 0 for a byte iconv does not decode.
struct MacRomanUTF8 {
    std::array<char, 3> bytes;
    uint8_t length;
};
static_assert(sizeof(MacRomanUTF8) == 4);

struct MacRomanUTF8Table {
    std::array<MacRomanUTF8, 256> forms;
    bool complete; // every byte decodes
};

const MacRomanUTF8Table &macRomanUTF8() {
    static const MacRomanUTF8Table table = [] {
        MacRomanUTF8Table made{};
        made.complete = true;
        for (unsigned byte = 0; byte < 256; ++byte) {
            const char16_t unit = macRomanUnits()[byte];
            if (unit == kNoUnit) {
                made.complete = false;
                continue;
            }
            // Mac Roman's characters all lie below U+10000: three bytes at most.
            std::string utf8;
            appendUTF8(utf8, unit);
            MacRomanUTF8 &form = made.forms[byte];
            std::copy(utf8.begin(), utf8.end(), form.bytes.begin());
            form.length = static_cast<uint8_t>(utf8.size());
        }
        return made;
    }();
    return table;
}

std::optional<std::string> utf8OfUnits(std::u16string_view units) {
    std::string utf8;
    utf8.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t codePoint = units[i];
        if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (isHighSurrogate(units[i]) || isLowSurrogate(units[i])) {
            return std::nullopt;
        }
        appendUTF8(utf8, codePoint);
    }
    return utf8;
}

// The length of the UTF-8 sequence a lead byte starts (0 for a byte that
// starts none: a continuation byte, C0, C1 or F5 and above) and the bits of
// the code point it holds.
std::pair<size_t, char32_t> utf8Lead(unsigned char lead) {
    if (lead < 0x80) {
        return {1, lead};
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, lead & 0x1Fu};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return {3, lead & 0x0Fu};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {4, lead & 0x07u};
    }
    return {0, 0};
}

// Strict UTF-8 is checked a block at a time, by rules each byte obeys
// given the three before it, with no branch inside a block so that the
// compiler can check many bytes at once. A continuation byte stands exactly
// where a lead byte before it asks for one; no byte is C0, C1 or above F4;
// the second byte's range after E0, ED, F0 and F4 refuses overlong forms,
// surrogates and values beyond U+10FFFF.
//
// The text's first and last blocks are short ones; the bulk between goes in
// long ones, so that a block's counts are summed less often. A block's counts
// fit a byte: from its fourth byte on a continuation byte needs a lead byte
// inside the block, so a valid long block has fewer than 256, and an invalid
// one is refused whatever its counts.
constexpr size_t kUTF8Block = 64;
constexpr size_t kUTF8LongBlock = 256;

struct UTF8Tally {
    unsigned errors = 0;
    size_t continuations = 0;
    size_t fourByteLeads = 0;
};

// The bytes of the text's leading blocks that hold only ASCII, each block
// read as words.
TESSIK_INLINED size_t asciiBlocks(const unsigned char *bytes, size_t size) {
    size_t offset = 0;
    for (; offset + kUTF8Block <= size; offset += kUTF8Block) {
        uint64_t combined = 0;
        for (size_t i = 0; i < kUTF8Block; i += sizeof combined) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + offset + i, sizeof word);
            combined |= word;
        }
        if ((combined & 0x8080808080808080u) != 0) {
            break;
        }
    }
    return offset;
}

template <size_t kSize> TESSIK_INLINED unsigned char largestByte(const unsigned char *block) {
    unsigned char largest = 0;
    for (size_t i = 0; i < kSize; ++i) {
        largest = std::max(largest, block[i]);
    }
    return largest;
}

// A block whose bytes and the three before it all lie below E0 holds only
// ASCII and two-byte sequences: the lead bytes C2 to DF are followed by one
// continuation byte each.
template <size_t kSize, bool kTwoByteOnly>
TESSIK_INLINED void checkUTF8Bytes(const unsigned char *block, UTF8Tally &tally) {
    unsigned char errors = 0;
    unsigned char continuations = 0;
    unsigned char fourByteLeads = 0;
    for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(kSize); ++i) {
        const unsigned char byte = block[i];
        const unsigned char previous = block[i - 1];
        const bool isContinuation = (byte & 0xC0) == 0x80;
        bool wantsContinuation = previous >= 0xC0;
        bool bad = (byte & 0xFE) == 0xC0;
        if constexpr (!kTwoByteOnly) {
            wantsContinuation |= (block[i - 2] >= 0xE0) | (block[i - 3] >= 0xF0);
            bad |= (byte >= 0xF5) | ((previous == 0xE0) & (byte < 0xA0)) | ((previous == 0xED) & (byte > 0x9F)) |
                   ((previous == 0xF0) & (byte < 0x90)) | ((previous == 0xF4) & (byte > 0x8F));
            fourByteLeads += byte >= 0xF0;
        }
        errors |= static_cast<unsigned char>((isContinuation != wantsContinuation) | bad);
        continuations += isContinuation;
    }
    tally.errors |= errors;
    tally.continuations += continuations;
    tally.fourByteLeads += fourByteLeads;
}

// Checks the block's kSize bytes; the three bytes before it must be
// readable.
template <size_t kSize> TESSIK_INLINED void checkUTF8Block(const unsigned char *block, UTF8Tally &tally) {
    const unsigned char largest = largestByte<kSize>(block);
    const unsigned char largestBefore = std::max({block[-1], block[-2], block[-3]});
    const bool continuesInto = block[-1] >= 0xC0 || block[-2] >= 0xE0 || block[-3] >= 0xF0;
    if (largest < 0x80 && !continuesInto) {
        return;
    }
    if (std::max(largest, largestBefore) < 0xE0) {
        checkUTF8Bytes<kSize, true>(block, tally);
    } else {
        checkUTF8Bytes<kSize, false>(block, tally);
    }
}

} // namespace

TESSIK_WIDE_VECTORS std::optional<size_t> utf8UnitCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    UTF8Tally tally;
    // Leading ASCII blocks need no more check. A block at the very start, and
    // the bytes after the last whole block, are checked in a window whose
    // bytes before the text and after it are zero: ASCII, so that a sequence
    // cut short by the end shows as a lead byte without its continuations.
    constexpr size_t kBefore = 3;
    std::array<unsigned char, kBefore + kUTF8Block> window{};
    size_t offset = asciiBlocks(bytes, size);
    if (offset == 0 && size >= kUTF8Block) {
        std::memcpy(window.data() + kBefore, bytes, kUTF8Block);
        checkUTF8Block<kUTF8Block>(window.data() + kBefore, tally);
        offset = kUTF8Block;
    }
    for (; offset + kUTF8LongBlock <= size; offset += kUTF8LongBlock) {
        checkUTF8Block<kUTF8LongBlock>(bytes + offset, tally);
    }
    for (; offset + kUTF8Block <= size; offset += kUTF8Block) {
        checkUTF8Block<kUTF8Block>(bytes + offset, tally);
    }
    window.fill(0);
    const size_t before = std::min(offset, kBefore);
    std::memcpy(window.data() + kBefore - before, bytes + offset - before, before + size - offset);
    checkUTF8Block<kUTF8Block>(window.data() + kBefore, tally);
    if (tally.errors != 0) {
        return std::nullopt;
    }
    return size - tally.continuations + tally.fourByteLeads;
}

std::u16string unitsOfUTF8(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = bytes + text.size();
    while (bytes < end) {
        auto [length, codePoint] = utf8Lead(*bytes);
        for (size_t i = 1; i < length; ++i) {
            codePoint = (codePoint << 6) | (bytes[i] & 0x3Fu);
        }
        bytes += length;
        if (codePoint < 0x10000) {
            units += static_cast<char16_t>(codePoint);
        } else {
            units += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
    }
    return units;
}

std::optional<size_t> writeUTF8OfMacRoman(std::string_view text, char *out) {
    const MacRomanUTF8Table &known = macRomanUTF8();
    const auto &table = known.forms;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    char *const start = out;
    // Every write stays inside the room: out - start is at most three times
    // the bytes read, and at least eight bytes are left for a word.
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= size; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + i, sizeof word);
            const uint64_t high = word & 0x8080808080808080u;
            std::memcpy(out, &word, sizeof word);
            if (high == 0) {
                out += 8;
                continue;
            }
            if ((high & (high - 1)) != 0) {
                // Two or more characters outside ASCII: one at a time.
                for (size_t j = 0; j < 8; ++j) {
                    std::memcpy(out, &table[bytes[i + j]], sizeof(MacRomanUTF8));
                    out += table[bytes[i + j]].length;
                }
            } else {
                // One: the ASCII before it is written; then its form, then
                // the bytes after it.
                const auto ascii = static_cast<unsigned>(std::countr_zero(high) / 8);
                // The byte is taken from the word, not read again, and its
                // form is a copy, so that the writes need not be read back.
                const uint64_t fromByte = word >> (8 * ascii);
                const MacRomanUTF8 form = table[static_cast<uint8_t>(fromByte)];
                std::memcpy(out + ascii, &form, sizeof form);
                const uint64_t after = fromByte >> 8;
                std::memcpy(out + ascii + form.length, &after, sizeof after);
                out += 7 + form.length;
            }
        }
    }
    for (; i < size; ++i) {
        std::memcpy(out, &table[bytes[i]], sizeof(MacRomanUTF8));
        out += table[bytes[i]].length;
    }
    if (!known.complete && std::any_of(text.begin(), text.end(), [&table](char byte) {
            return table[static_cast<unsigned char>(byte)].length == 0;
        })) {
        return std::nullopt;
    }
    return static_cast<size_t>(out - start);
}

// The scan looks at every unit without stopping early, so the compiler can
// handle many at once.
bool isASCII(std::u16string_view units) {
    unsigned combined = 0;
    for (char16_t unit : units) {
        combined |= unit;
    }
    return combined < 0x80;
}

bool isASCII(std::string_view text) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    size_t offset = asciiBlocks(bytes, text.size());
    if (text.size() - offset >= kUTF8Block) {
        return false;
    }
    unsigned char combined = 0;
    for (; offset < text.size(); ++offset) {
        combined |= bytes[offset];
    }
    return combined < 0x80;
}

std::optional<std::u16string> decodeText(std::string_view bytes, CFStringEncoding encoding,
                                         bool externalRepresentation) {
    const char *from = iconvName(encoding);
    if (from == nullptr) {
        return std::nullopt;
    }
    if (encoding == kCFStringEncodingUnicode) {
        if (externalRepresentation) {
            std::tie(from, bytes) = utf16Order(bytes);
        }
    } else if (isASCII(bytes)) {
        return widenASCII(bytes);
    } else if (encoding == kCFStringEncodingUTF8) {
        return utf8UnitCount(bytes) ? std::optional(unitsOfUTF8(bytes)) : std::nullopt;
    } else {
        return unitsOfMacRoman(bytes);
    }
    auto converted = convert(bytes, kHostUTF16, from);
    if (!converted) {
        return std::nullopt;
    }
    return unitsFromHostBytes(*converted);
}

std::optional<std::string> encodeText(std::u16string_view units, CFStringEncoding encoding) {
    const char *to = iconvName(encoding);
    if (to == nullptr) {
        return std::nullopt;
    }
    if (encoding == kCFStringEncodingUnicode) {
        return convert(std::string_view(reinterpret_cast<const char *>(units.data()), units.size() * 2), to,
                       kHostUTF16);
    }
    if (isASCII(units)) {
        return narrowASCII(units);
    }
    return encoding == kCFStringEncodingUTF8 ? utf8OfUnits(units) : macRomanOfUnits(units);
}

} // namespace platform
