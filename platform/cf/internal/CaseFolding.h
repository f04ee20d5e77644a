// Simple Unicode case folding (the C and S mappings of the Unicode
// Character Database), independent of any locale. Folding never moves a
// character to another plane, so a folded text has as many UTF-16 units.
#pragma once

namespace platform::cf {

char32_t foldCaseOutsideASCII(char32_t codePoint);

// The simple case folding of a code point; itself when it has none.
inline char32_t foldCase(char32_t codePoint) {
    if (codePoint < 0x80) {
        return codePoint >= U'A' && codePoint <= U'Z' ? codePoint + 32 : codePoint;
    }
    return foldCaseOutsideASCII(codePoint);
}

} // namespace platform::cf
