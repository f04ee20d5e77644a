// CString against the standard library's strings: construction of a 1 KiB
// text (pure ASCII, and with non-ASCII bytes) in Mac Roman and in UTF-8,
// getCharPtr on an existing string, and comparison exactly and ignoring
// case. std::string construction and std::u16string comparison are the
// floor. Reports the time per operation. getCharPtr hands out the UTF-8
// form the string keeps since its creation, so it costs no allocation.
#include "tessik/base/CString.h"

#include <benchmark/benchmark.h>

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

// Every eighth character is e acute: one byte in Mac Roman, two in UTF-8.
std::string accentedText(bool utf8) {
    std::string text;
    for (size_t i = 0; text.size() < kLength; ++i) {
        if (i % 8 == 7) {
            text += utf8 ? "\xc3\xa9" : "\x8e";
        } else {
            text += static_cast<char>('a' + i % 26);
        }
    }
    text.resize(kLength);
    if (utf8 && static_cast<unsigned char>(text.back()) == 0xC3) {
        text.back() = 'z';
    }
    return text;
}

void construct(benchmark::State &state, const std::string &text, CFStringEncoding encoding) {
    for (auto _ : state) {
        tessik::CString string(text.c_str(), encoding);
        benchmark::DoNotOptimize(&string);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CString_FromAscii_MacRoman(benchmark::State &state) {
    construct(state, asciiText(), kCFStringEncodingMacRoman);
}
void BM_CString_FromAscii_UTF8(benchmark::State &state) { construct(state, asciiText(), kCFStringEncodingUTF8); }
void BM_CString_FromNonAscii_MacRoman(benchmark::State &state) {
    construct(state, accentedText(false), kCFStringEncodingMacRoman);
}
void BM_CString_FromNonAscii_UTF8(benchmark::State &state) {
    construct(state, accentedText(true), kCFStringEncodingUTF8);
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
void BM_CString_GetCharPtr_NonAscii(benchmark::State &state) { getCharPtr(state, accentedText(true)); }

// Two equal texts but for their last character.
void compare(benchmark::State &state, bool ignoreCase) {
    std::string first = accentedText(true);
    std::string second = first;
    second.back() = 'Z';
    const tessik::CString a(first.c_str(), kCFStringEncodingUTF8);
    const tessik::CString b(second.c_str(), kCFStringEncodingUTF8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b, ignoreCase));
    }
}

void BM_CString_Compare(benchmark::State &state) { compare(state, false); }
void BM_CString_CompareIgnoringCase(benchmark::State &state) { compare(state, true); }

void BM_U16String_Compare(benchmark::State &state) {
    std::u16string a(kLength - 1, u'a');
    std::u16string b = a;
    a += u'z';
    b += u'Z';
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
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
BENCHMARK(BM_U16String_Compare);
BENCHMARK_MAIN();
