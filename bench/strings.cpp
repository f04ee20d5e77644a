// CString against the standard library's strings: construction of a 1 KiB
// text (pure ASCII, and with non-ASCII characters) in Mac Roman and in
// UTF-8 through a CStringRef, as clients make them; getCharPtr on an
// existing string; and comparison, exactly and ignoring case (of inputs that
// differ in case throughout), of texts of the same number of UTF-16 units.
// std::string construction and a word-at-a-time compare of the same UTF-16
// units are the floors. Reports the time per operation.
#include "tessik/base/CString.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr size_t kLength = 1024;

std::string asciiText() {
    std::string text;
    for (size_t i = 0; text.size() < kLength; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

// Every eighth character is e acute (U+00E9: one byte in Mac Roman, two in
// UTF-8), the others lowercase ASCII letters; `length` characters, or as
// many as fill kLength bytes when length is 0. upper writes the letters in
// upper case.
struct Sample {
    std::string macRoman;
    std::string utf8;
    std::u16string units;
};

Sample accentedSample(size_t length, bool upper = false) {
    Sample sample;
    for (size_t i = 0; length != 0 ? sample.units.size() < length : sample.utf8.size() + 2 <= kLength; ++i) {
        if (i % 8 == 7) {
            sample.macRoman += upper ? "\x83" : "\x8e";
            sample.utf8 += upper ? "\xc3\x89" : "\xc3\xa9";
            sample.units += upper ? u'\u00c9' : u'\u00e9';
        } else {
            const char letter = static_cast<char>((upper ? 'A' : 'a') + i % 26);
            sample.macRoman += letter;
            sample.utf8 += letter;
            sample.units += static_cast<char16_t>(letter);
        }
    }
    return sample;
}

void construct(benchmark::State &state, const std::string &text, CFStringEncoding encoding) {
    for (auto _ : state) {
        const tessik::CStringRef string(new tessik::CString(text.c_str(), encoding));
        benchmark::DoNotOptimize(string.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CString_FromAscii_MacRoman(benchmark::State &state) {
    construct(state, asciiText(), kCFStringEncodingMacRoman);
}
void BM_CString_FromAscii_UTF8(benchmark::State &state) { construct(state, asciiText(), kCFStringEncodingUTF8); }
void BM_CString_FromNonAscii_MacRoman(benchmark::State &state) {
    construct(state, accentedSample(0).macRoman, kCFStringEncodingMacRoman);
}
void BM_CString_FromNonAscii_UTF8(benchmark::State &state) {
    construct(state, accentedSample(0).utf8, kCFStringEncodingUTF8);
}

void BM_StdString_Construct(benchmark::State &state) {
    const std::string text = asciiText();
    for (auto _ : state) {
        std::string copy(text.c_str());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void getCharPtr(benchmark::State &state, const std::string &text) {
    const tessik::CString string(text.c_str(), kCFStringEncodingUTF8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(string.getCharPtr());
    }
}

void BM_CString_GetCharPtr_Ascii(benchmark::State &state) { getCharPtr(state, asciiText()); }
void BM_CString_GetCharPtr_NonAscii(benchmark::State &state) { getCharPtr(state, accentedSample(0).utf8); }

// Two texts of kLength units, equal (but for case, when upper) up to their
// last character, which differs.
std::pair<Sample, Sample> comparedSamples(bool upper) {
    Sample first = accentedSample(kLength - 1);
    Sample second = accentedSample(kLength - 1, upper);
    first.utf8 += 'y';
    first.units += u'y';
    second.utf8 += 'Z';
    second.units += u'Z';
    return {first, second};
}

void compare(benchmark::State &state, bool ignoreCase) {
    const auto [first, second] = comparedSamples(ignoreCase);
    const tessik::CString a(first.utf8.c_str(), kCFStringEncodingUTF8);
    const tessik::CString b(second.utf8.c_str(), kCFStringEncodingUTF8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b, ignoreCase));
    }
}

void BM_CString_Compare(benchmark::State &state) { compare(state, false); }
void BM_CString_CompareIgnoringCase(benchmark::State &state) { compare(state, true); }

// Compares four units at a time while they are equal, then unit by unit.
int compareWords(const std::u16string &a, const std::u16string &b) {
    const size_t length = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        uint64_t wordA = 0;
        uint64_t wordB = 0;
        std::memcpy(&wordA, a.data() + i, sizeof wordA);
        std::memcpy(&wordB, b.data() + i, sizeof wordB);
        if (wordA != wordB) {
            break;
        }
    }
    for (; i < length; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void BM_UTF16WordCompare(benchmark::State &state) {
    const auto [first, second] = comparedSamples(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(compareWords(first.units, second.units));
    }
}

} // namespace

BENCHMARK(BM_CString_FromAscii_MacRoman);
BENCHMARK(BM_CString_FromAscii_UTF8);
BENCHMARK(BM_CString_FromNonAscii_MacRoman);
BENCHMARK(BM_CString_FromNonAscii_UTF8);
BENCHMARK(BM_StdString_Construct);
BENCHMARK(BM_CString_GetCharPtr_Ascii);
BENCHMARK(BM_CString_GetCharPtr_NonAscii);
BENCHMARK(BM_CString_Compare);
BENCHMARK(BM_CString_CompareIgnoringCase);
BENCHMARK(BM_UTF16WordCompare);
BENCHMARK_MAIN();
