/*
 * Converts between Base64 text and bytes, both ways through a 24-bit group that holds four
 * characters of six bits or three bytes, the first one highest. Decoding gives either the whole
 * result or nothing. No state is kept between calls.
 */
#include "platform/cf/internal/Base64.h"

#include <algorithm>
#include <cstdint>

namespace platform::cf {

namespace {

// The value of an alphabet character, or -1.
int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int count = 0;   // characters in the current group
    int padding = 0; // '=' seen, only in a group's last two places; nothing but more may follow
    for (const char c : text) {
        if (isSpace(c)) {
            continue;
        }
        if (c == '=' && count >= 2) {
            ++padding;
        } else {
            const int value = valueOf(c);
            // padding is not reset after a group, so once a '=' was seen only white space and more
            // padding pass: "TQ==TQ==" is refused.
            if (value < 0 || padding > 0) {
                return std::nullopt;
            }
            group |= uint32_t(value) << (18 - 6 * count);
        }
        if (++count == 4) {
            // "TQ==" has T = 19 and Q = 16, so the group is 0x4D0000; with two paddings one byte
            // is kept, 0x4D.
            const int kept = 3 - padding;
            for (int i = 0; i < kept; ++i) {
                bytes.push_back(static_cast<char>(group >> (16 - 8 * i) & 0xff));
            }
            group = 0;
            count = 0;
        }
    }
    if (count != 0) {
        return std::nullopt;
    }
    return bytes;
}

std::string encodeBase64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t j = 0; j < 3; ++j) {
            // Without the cast, a char of 0x80 or above could be sign-extended and overwrite the
            // bytes already in the group.
            group = group << 8 | (j < count ? static_cast<uint8_t>(bytes[i + j]) : 0u);
        }
        for (size_t j = 0; j < 4; ++j) {
            // count bytes need count + 1 characters: the single byte 0x4D gives "TQ" and two '='.
            text += j <= count ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
        }
    }
    return text;
}

} // namespace platform::cf
