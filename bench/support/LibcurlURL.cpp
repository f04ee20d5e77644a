#include "support/LibcurlURL.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

namespace bench {

namespace {
void readPart(CURLU *url, CURLUPart part, unsigned flags) {
    char *text = nullptr;
    if (curl_url_get(url, part, &text, flags) == CURLUE_OK) {
        benchmark::DoNotOptimize(text);
        curl_free(text);
    }
}
} // namespace

bool libcurlParseAndReadParts(const char *text) {
    CURLU *url = curl_url();
    const bool parsed = curl_url_set(url, CURLUPART_URL, text, 0) == CURLUE_OK;
    if (parsed) {
        readPart(url, CURLUPART_SCHEME, 0);
        readPart(url, CURLUPART_USER, CURLU_URLDECODE);
        readPart(url, CURLUPART_PASSWORD, CURLU_URLDECODE);
        readPart(url, CURLUPART_HOST, 0);
        readPart(url, CURLUPART_PORT, 0);
        // libcurl keeps the parameters in the path: it has no call to split them out.
        readPart(url, CURLUPART_PATH, CURLU_URLDECODE);
    }
    curl_url_cleanup(url);
    return parsed;
}

} // namespace bench
