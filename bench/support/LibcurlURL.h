// libcurl's URL API behind a wall of its own: its header declares a global
// CURL type, which would clash with the framework's URL class.
#pragma once

namespace bench {

// Parses text with curl_url and reads scheme, user, password, host, port and
// the unescaped path; false when libcurl refuses the text.
bool libcurlParseAndReadParts(const char *text);

} // namespace bench
