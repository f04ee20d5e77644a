// Parse, read the parts of and serialise 100,000 generated URLs with
// parameters: CURL against libcurl's URL API (curl_url). Each iteration
// takes the next URL; items per second are URLs.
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

void BM_CURL(benchmark::State &state) {
    const auto &texts = urls();
    size_t next = 0;
    const tessik::CStringRef in = tessik::CSTR("in");
    for (auto _ : state) {
        const CURLRef url = new CURL(tessik::CSTR(texts[next].c_str()));
        benchmark::DoNotOptimize(url->getScheme());
        benchmark::DoNotOptimize(url->getUsername());
        benchmark::DoNotOptimize(url->getPassword());
        benchmark::DoNotOptimize(url->getHostName());
        benchmark::DoNotOptimize(url->getPortNumber());
        benchmark::DoNotOptimize(url->getFileSystemPath(CURL::kPOSIXPathStyle));
        benchmark::DoNotOptimize(url->getParameterValue(in));
        benchmark::DoNotOptimize(url->getString(false)->getCharPtr());
        next = (next + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LibcurlURL(benchmark::State &state) {
    const auto &texts = urls();
    size_t next = 0;
    for (auto _ : state) {
        if (!bench::libcurlParseReadAndSerialise(texts[next].c_str())) {
            state.SkipWithError("libcurl refused a URL");
            break;
        }
        next = (next + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CURL);
BENCHMARK(BM_LibcurlURL);
BENCHMARK_MAIN();
