/*
 * Converts between raw bytes and base64 text in groups of three bytes and four characters. Both
 * directions share kAlphabet: the encoder indexes it directly, and the decoder uses kDecoding, its
 * inverse built at compile time. The encoder pads a short last group, while the decoder counts the
 * padding to know how many bytes to leave out.
 */
#include "tessik/xml/internal/Base64.h"

#include "tessik/base/Guards.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace tessik::internal {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kSkipped = -1;

// The value of each ASCII character: 0 to 63 for the alphabet, 0 for '=',
// kSkipped for the rest.
constexpr std::array<int, 128> decodingTable() {
    std::array<int, 128> table{};
    for (int &value : table) {
        value = kSkipped;
    }
    for (int value = 0; value < 64; ++value) {
        table[static_cast<unsigned char>(kAlphabet[value])] = value;
    }
    // '=' counts as six zero bits, not as a skipped character, so that a padded group still
    // reaches four characters and is written out.
    table['='] = 0;
    return table;
}

constexpr std::array<int, 128> kDecoding = decodingTable();

} // namespace

CFStringRef dataToBase64EncodedString(CBufferRef data) {
    const int capacity = data->getCapacity();
    if (capacity == 0) {
        return nullptr;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(data->getModifiablePtr());
    std::string text;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((static_cast<size_t>(capacity) + 2) / 3 * 4);
    int index = 0;
    for (; index + 3 <= capacity; index += 3) {
        const uint32_t group = uint32_t(bytes[index]) << 16 | uint32_t(bytes[index + 1]) << 8 | bytes[index + 2];
        for (int shift = 18; shift >= 0; shift -= 6) {
            text += kAlphabet[(group >> shift) & 0x3F];
        }
    }
    const int left = capacity - index;
    if (left > 0) {
        // One byte left over gives two characters and "==", two give three and "=": "M" becomes
        // "TQ==" and "Ma" becomes "TWE=". The second byte is read only when it exists.
        const uint32_t group = uint32_t(bytes[index]) << 16 | (left == 2 ? uint32_t(bytes[index + 1]) << 8 : 0);
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += left == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

CBufferRef dataFromBase64EncodedString(CFStringRef text) {
    throwIfNull(text, "text");
    const CFIndex count = CFStringGetLength(text);
    std::vector<UniChar> units(static_cast<size_t>(count));
    CFStringGetCharacters(text, CFRangeMake(0, count), units.data());
    std::vector<char> decoded;
    decoded.reserve(static_cast<size_t>(count) * 3 / 4 + 8);

    uint32_t accumulator = 0;
    int collected = 0;
    int padding = 0;
    for (const UniChar unit : units) {
        // A unit beyond ASCII is no character of the alphabet: it is skipped,
        // never folded onto one.
        const int value = unit < 0x80 ? kDecoding[unit] : kSkipped;
        if (unit == '=') {
            ++padding;
        } else if (unit >= 0x80 || !std::isspace(unit)) {
            // Whitespace leaves the count alone, so padding split by a line break still adds up;
            // any other character starts it afresh.
            padding = 0;
        }
        if (value == kSkipped) {
            continue;
        }
        accumulator = accumulator << 6 | static_cast<uint32_t>(value);
        if (++collected == 4) {
            // "TQ==" fills the accumulator with 0x4D0000 and has padding 2, so only the top byte,
            // "M", is kept.
            decoded.push_back(static_cast<char>(accumulator >> 16));
            if (padding < 2) {
                decoded.push_back(static_cast<char>(accumulator >> 8));
            }
            if (padding < 1) {
                decoded.push_back(static_cast<char>(accumulator));
            }
            accumulator = 0;
            collected = 0;
        }
    }
    // data() of an empty vector may be null, hence the empty literal in its place.
    return CBufferRef(new CBuffer(decoded.empty() ? "" : decoded.data(), static_cast<int>(decoded.size()), true));
}

} // namespace tessik::internal
