// Parse and read the parts of 100,000 generated URLs with parameters: CURL
// against libcurl's URL API (curl_url) on equal work, the parse and the same
// six parts (scheme, user, password, host, port, unescaped path), no rebuild
// of the text and no parameter lookup on either side; the parameter lookup
// and the rebuild of the text are entries of their own. Each iteration takes
// the next URL; items per second are URLs.
#include "support/LibcurlURL.h"
#include "tessik/base/CSTR.h"
#include "tessik/url/CURL.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string> &urls() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> generated;
        generated.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            const std::string n = std::to_string(i);
            generated.push_back("ftp://editor" + n + ":pass" + n + "@host" + std::to_string(i % 97) +
                                ".example:" + std::to_string(1024 + i % 5000) + "/Volumes/Media/clip%20" + n +
                                ".mov;appSignature=abcd&itemname=Take" + n + "&in=" + n +
                                "&out=" + std::to_string(i + 250));
        }
        return generated;
    }();
    return texts;
}

void BM_CURL_ParseAndParts(benchmark::State &state) {
    const auto &texts = urls();
    size_t next = 0;
    for (auto _ : state) {
        const CURLRef url = new CURL(tessik::CSTR(texts[next].c_str()));
        benchmark::DoNotOptimize(url->getScheme());
        benchmark::DoNotOptimize(url->getUsername());
        benchmark::DoNotOptimize(url->getPassword());
        benchmark::DoNotOptimize(url->getHostName());
        benchmark::DoNotOptimize(url->getPortNumber());
        benchmark::DoNotOptimize(url->getFileSystemPath(CURL::kPOSIXPathStyle));
        next = (next + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LibcurlURL_ParseAndParts(benchmark::State &state) {
    const auto &texts = urls();
    size_t next = 0;
    for (auto _ : state) {
        if (!bench::libcurlParseAndReadParts(texts[next].c_str())) {
            state.SkipWithError("libcurl refused a URL");
            break;
        }
        next = (next + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// The URLs parsed once, for the entries that measure one call on them.
const std::vector<CURLRef> &parsedURLs() {
    static const std::vector<CURLRef> parsed = [] {
        std::vector<CURLRef> made;
        for (size_t i = 0; i < 1000; ++i) {
            made.push_back(new CURL(tessik::CSTR(urls()[i].c_str())));
        }
        return made;
    }();
    return parsed;
}

void BM_CURL_ParameterValue(benchmark::State &state) {
    const auto &parsed = parsedURLs();
    const tessik::CStringRef in = tessik::CSTR("in");
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parsed[next]->getParameterValue(in));
        next = (next + 1) % parsed.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CURL_String(benchmark::State &state) {
    const auto &parsed = parsedURLs();
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parsed[next]->getString(false)->getCharPtr());
        next = (next + 1) % parsed.size();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CURL_ParseAndParts);
BENCHMARK(BM_LibcurlURL_ParseAndParts);
BENCHMARK(BM_CURL_ParameterValue);
BENCHMARK(BM_CURL_String);
BENCHMARK_MAIN();
