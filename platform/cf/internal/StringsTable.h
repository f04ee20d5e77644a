// Reading a bundle's .strings tables: "key" = "value"; pairs, with /* */ and
// // comments and white space between them. Strings are quoted, with the
// escapes \\ \" \' \n \t \r \b \f \a \v and \Uxxxx or \uxxxx (a UTF-16 unit,
// so a pair of them spells a character beyond the first plane), or bare
// words of letters, digits and _ $ + / : . -. The bytes are UTF-16 with a
// byte-order mark, or UTF-8 (a byte-order mark is dropped).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform::cf {

// The pairs in UTF-8 (a repeated key keeps its last value); empty when the
// table is malformed in any way, or not in its encoding.
std::map<std::string, std::string> parseStringsTable(std::string_view bytes);

} // namespace platform::cf
