// Simple Unicode case folding (the C and S mappings of the Unicode
// Character Database), independent of any locale.
#pragma once

namespace platform::cf {

// The simple case folding of a code point; itself when it has none.
char32_t foldCase(char32_t codePoint);

} // namespace platform::cf
