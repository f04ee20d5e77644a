// libcurl's URL API behind a wall of its own: its header declares a global
// CURL type, which would clash with the framework's URL class.
#pragma once

namespace bench {

// Parses text with curl_url, reads scheme, user, password, host, port and
// path, and serialises the URL; false when libcurl refuses the text.
bool libcurlParseReadAndSerialise(const char *text);

} // namespace bench
