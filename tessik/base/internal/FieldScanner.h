// Reads white-space separated fields from C text the way a scanf format of
// %lf, %d, %c and %s conversions does, always in the C locale: each read
// skips white space, then takes one field; a field that is missing, is no
// number, or does not fit its type fails the read and leaves the scanner
// where it was.
#pragma once

#include <charconv>
#include <cstring>
#include <string_view>

namespace tessik::internal {

class FieldScanner {
  public:
    explicit FieldScanner(const char *text) : m_at(text), m_end(text + std::strlen(text)) {}

    bool readDouble(double &value) { return readNumber(value); }
    bool readInt(int &value) { return readNumber(value); }
    bool readChar(char &value) {
        skipSpace();
        if (m_at == m_end) {
            return false;
        }
        value = *m_at++;
        return true;
    }
    // The run of characters up to the next white space.
    bool readWord(std::string_view &word) {
        skipSpace();
        const char *start = m_at;
        while (m_at < m_end && !isSpace(*m_at)) {
            ++m_at;
        }
        word = std::string_view(start, size_t(m_at - start));
        return !word.empty();
    }

  private:
    static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void skipSpace() {
        while (m_at < m_end && isSpace(*m_at)) {
            ++m_at;
        }
    }
    // scanf takes a leading '+', from_chars does not.
    template <class Number> bool readNumber(Number &value) {
        skipSpace();
        const char *start = m_at;
        if (start < m_end && *start == '+' && start + 1 < m_end && *(start + 1) != '-') {
            ++start;
        }
        Number read{};
        const auto [next, error] = std::from_chars(start, m_end, read);
        if (error != std::errc()) {
            return false;
        }
        value = read;
        m_at = next;
        return true;
    }

    const char *m_at;
    const char *m_end;
};

} // namespace tessik::internal
