/*
 * Converts between UTF-16 units in host byte order and bytes in one of three encodings, using
 * iconv. decodeText and encodeText first map the encoding to an iconv name, then copy pure ASCII
 * directly where the encoding allows it, and hand the rest to convert. Converters stay open per
 * thread and are reused, so a call opens one only when its thread has none for that pair of names.
 * An unknown encoding or malformed input gives an empty optional, not partial text.
 */
#include "platform/cf/internal/TextEncoding.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <utility>

namespace platform::cf {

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
        // The name states its byte order, so iconv does not write a byte-order mark of its own
        // when encoding.
        return "UTF-16BE";
    default:
        return nullptr;
    }
}

// The calling thread's open converters, by target and source name.
class Converters {
  public:
    Converters() = default;
    // A copy would close the same converters a second time in its destructor.
    Converters(const Converters &) = delete;
    Converters &operator=(const Converters &) = delete;
    ~Converters() {
        for (auto &entry : m_open) {
            iconv_close(entry.second);
        }
    }

    iconv_t get(const char *to, const char *from) {
        auto key = std::make_pair(to, from);
        auto found = m_open.find(key);
        if (found != m_open.end()) {
            // The null arguments put the converter back in its initial state, so that an earlier
            // conversion that stopped on an error cannot affect this one.
            iconv(found->second, nullptr, nullptr, nullptr, nullptr);
            return found->second;
        }
        iconv_t converter = iconv_open(to, from);
        // A failed open is not kept, so the next call tries again and the destructor closes only
        // valid converters.
        if (converter != reinterpret_cast<iconv_t>(-1)) {
            m_open.emplace(key, converter);
        }
        return converter;
    }

  private:
    // The keys compare by address, not by spelling, and are not copied: pass string literals. The
    // same name at two addresses merely opens a second converter.
    std::map<std::pair<const char *, const char *>, iconv_t> m_open;
};

std::optional<std::string> convert(std::string_view input, const char *to, const char *from) {
    // An iconv converter carries state and must not be used by two threads at once, hence one set
    // per thread.
    thread_local Converters converters;
    iconv_t converter = converters.get(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Two output bytes per input byte hold every conversion made here;
    // grow anyway should iconv ask for more.
    std::string output(input.size() * 2 + 8, '\0');
    char *in = const_cast<char *>(input.data());
    size_t inLeft = input.size();
    size_t done = 0;
    // iconv moves in and inLeft past what it has converted, so after growing the buffer the next
    // round carries on from there. Empty input skips the loop and gives an empty string.
    while (inLeft > 0) {
        char *out = output.data() + done;
        size_t outLeft = output.size() - done;
        const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        done = output.size() - outLeft;
        if (result == static_cast<size_t>(-1)) {
            // Only a full output buffer can be mended. Invalid input, or input cut off inside a
            // character such as an odd byte of UTF-16, fails the whole conversion.
            if (errno != E2BIG) {
                return std::nullopt;
            }
            output.resize(output.size() * 2);
        }
    }
    output.resize(done);
    return output;
}

// For bytes below 0x80 only: where char is signed, a higher byte would widen to a unit such as
// 0xFFE9.
std::u16string widenASCII(std::string_view bytes) { return std::u16string(bytes.begin(), bytes.end()); }

std::u16string unitsFromHostBytes(const std::string &bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    // Copying bytes avoids reading char storage through a char16_t pointer, which may break
    // alignment and aliasing rules.
    std::copy_n(bytes.data(), units.size() * 2, reinterpret_cast<char *>(units.data()));
    return units;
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
    // Without a mark the bytes count as big-endian, and none are removed.
    return {"UTF-16BE", bytes};
}

} // namespace

bool isASCII(std::u16string_view units) {
    return std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit < 0x80; });
}

bool isASCII(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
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
        // ASCII bytes mean the same in Mac Roman and UTF-8, so they need no converter. UTF-16
        // cannot take this path, as its units are two bytes wide.
        return widenASCII(bytes);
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
    if (encoding != kCFStringEncodingUnicode && isASCII(units)) {
        return std::string(units.begin(), units.end());
    }
    // The units are passed as their raw bytes, which is why the source name has to be the host's
    // byte order.
    return convert(std::string_view(reinterpret_cast<const char *>(units.data()), units.size() * 2), to, kHostUTF16);
}

} // namespace platform::cf
