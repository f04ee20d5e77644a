#include "platform/internal/TextEncoding.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <iconv.h>
#include <tuple>
#include <utility>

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

} // namespace

// Both scans look at every element without stopping early, so the compiler
// can handle many at once.
bool isASCII(std::u16string_view units) {
    unsigned combined = 0;
    for (char16_t unit : units) {
        combined |= unit;
    }
    return combined < 0x80;
}

bool isASCII(std::string_view bytes) {
    unsigned char combined = 0;
    for (char byte : bytes) {
        combined |= static_cast<unsigned char>(byte);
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
        return narrowASCII(units);
    }
    return convert(std::string_view(reinterpret_cast<const char *>(units.data()), units.size() * 2), to, kHostUTF16);
}

} // namespace platform
