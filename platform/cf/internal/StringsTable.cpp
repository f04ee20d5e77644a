/*
 * Turns a table's bytes into a map in one pass: the bytes become UTF-16 units, a Parser walks them
 * from front to back, and each key and value becomes UTF-8 as soon as it is read. The parser's
 * methods share one position, m_at, which only moves forward. A failure in any of them ends the
 * parse, so the caller gets an empty map, not the pairs read so far.
 */
#include "platform/cf/internal/StringsTable.h"

#include "platform/internal/HexDigit.h"
#include "platform/internal/TextEncoding.h"

#include <optional>

namespace platform::cf {

namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

std::optional<std::u16string> decodeTable(std::string_view bytes) {
    // The mark stays on the bytes here, because decodeText reads the byte order from it and then
    // drops it.
    if (startsWith(bytes, "\xFE\xFF") || startsWith(bytes, "\xFF\xFE")) {
        return decodeText(bytes, kCFStringEncodingUnicode, true);
    }
    if (startsWith(bytes, "\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    return decodeText(bytes, kCFStringEncodingUTF8, false);
}

bool isWordUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           std::u16string_view(u"_$+/:.-").find(c) != std::u16string_view::npos;
}

class Parser {
  public:
    explicit Parser(std::u16string_view text) : m_text(text) {}

    std::optional<std::map<std::string, std::string>> parse() {
        std::map<std::string, std::string> pairs;
        while (skipSpaceAndComments() && m_at < m_text.size()) {
            std::optional<std::string> key = readString();
            if (!key || !expect(u'=')) {
                return std::nullopt;
            }
            std::optional<std::string> value = readString();
            if (!value || !expect(u';')) {
                return std::nullopt;
            }
            pairs[*key] = std::move(*value);
        }
        if (m_at < m_text.size()) {
            return std::nullopt;
        }
        return pairs;
    }

  private:
    // False for a comment that never ends.
    bool skipSpaceAndComments() {
        while (m_at < m_text.size()) {
            const char16_t c = m_text[m_at];
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v') {
                ++m_at;
            } else if (m_text.substr(m_at, 2) == u"/*") {
                const size_t end = m_text.find(u"*/", m_at + 2);
                if (end == std::u16string_view::npos) {
                    return false;
                }
                m_at = end + 2;
            } else if (m_text.substr(m_at, 2) == u"//") {
                const size_t end = m_text.find(u'\n', m_at);
                m_at = end == std::u16string_view::npos ? m_text.size() : end + 1;
            } else {
                return true;
            }
        }
        return true;
    }

    bool expect(char16_t c) {
        if (!skipSpaceAndComments() || m_at >= m_text.size() || m_text[m_at] != c) {
            return false;
        }
        ++m_at;
        return true;
    }

    std::optional<std::string> readString() {
        if (!skipSpaceAndComments() || m_at >= m_text.size()) {
            return std::nullopt;
        }
        std::u16string units;
        if (m_text[m_at] != u'"') {
            // A slash is a word unit, so "//" inside a word does not start a comment: a//b is one
            // word.
            while (m_at < m_text.size() && isWordUnit(m_text[m_at])) {
                units += m_text[m_at++];
            }
            // No units means that the character here cannot begin a string, such as '='. A quoted
            // string, in contrast, may be empty.
            return units.empty() ? std::nullopt : encodeText(units, kCFStringEncodingUTF8);
        }
        ++m_at;
        while (m_at < m_text.size() && m_text[m_at] != u'"') {
            if (m_text[m_at] != u'\\') {
                units += m_text[m_at++];
            } else if (!readEscape(units)) {
                return std::nullopt;
            }
        }
        if (m_at >= m_text.size()) {
            return std::nullopt;
        }
        ++m_at;
        // Encoding waits for the whole string, since two escapes may spell the halves of one
        // surrogate pair. A half on its own makes the encoding fail, and with it the table.
        return encodeText(units, kCFStringEncodingUTF8);
    }

    // Expects m_at on the backslash. On success it has appended one unit and left m_at past the
    // escape.
    bool readEscape(std::u16string &units) {
        if (++m_at >= m_text.size()) {
            return false;
        }
        const char16_t c = m_text[m_at++];
        constexpr std::u16string_view kLetters = u"\\\"'ntrbfav";
        constexpr std::u16string_view kMeanings = u"\\\"'\n\t\r\b\f\a\v";
        // The two strings run in parallel: 'n' is at index 3 of kLetters and the newline at index
        // 3 of kMeanings.
        if (const size_t found = kLetters.find(c); found != std::u16string_view::npos) {
            units += kMeanings[found];
            return true;
        }
        if (c != u'U' && c != u'u') {
            return false;
        }
        char16_t unit = 0;
        // Takes exactly four digits, the highest first: 00e9 gives 0, 0, 14, then 14 * 16 + 9 =
        // 233. A fifth digit is ordinary text.
        for (int i = 0; i < 4; ++i) {
            const int digit = m_at < m_text.size() ? hexValue(m_text[m_at]) : -1;
            if (digit < 0) {
                return false;
            }
            unit = char16_t(unit * 16 + digit);
            ++m_at;
        }
        units += unit;
        return true;
    }

    std::u16string_view m_text;
    size_t m_at = 0;
};

} // namespace

std::map<std::string, std::string> parseStringsTable(std::string_view bytes) {
    const std::optional<std::u16string> text = decodeTable(bytes);
    if (!text) {
        return {};
    }
    // The parser only views the units, so text has to stay alive until parse returns.
    return Parser(*text).parse().value_or(std::map<std::string, std::string>());
}

} // namespace platform::cf
