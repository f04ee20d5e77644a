// Fuzzes URL parsing and the parameter operations. The input is URL text,
// optionally followed by a line feed, a parameter name, a line feed and a
// value. Beyond "no crash, no leak, no undefined behaviour" it checks that
// re-escaped text parses back to the same path and parameters, and that a
// parameter that was set reads back as set.
#include "tessik/base/CSTR.h"
#include "tessik/url/CURL.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using tessik::CException;
using tessik::CString;
using tessik::CStringRef;

namespace {

CStringRef utf8(std::string_view text) { return new CString(std::string(text).c_str(), kCFStringEncodingUTF8); }

// Both null, or the same text.
bool same(const CStringRef &a, const CStringRef &b) {
    return a.isNull() ? b.isNull() : !b.isNull() && a->compare(*b) == 0;
}

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void readEverything(CURL &url) {
    for (bool masked : {false, true}) {
        url.getString(masked);
    }
    url.getScheme();
    url.getHostName();
    url.getUsername();
    url.getPassword();
    url.getPortNumber();
    url.validURL();
    for (auto style : {CURL::kPOSIXPathStyle, CURL::kHFSPathStyle}) {
        url.getFileSystemPath(style);
    }
    url.getLastPathComponent();
    url.getPathExtension();
    url.getUnescapedString();
}

void checkEscapedTextReadsBack(CURL &url) {
    const CStringRef escaped = url.getEscapedString(CStringRef(), tessik::CSTR("&"), kCFStringEncodingUTF8);
    CURL again(escaped);
    require(same(again.getFileSystemPath(CURL::kPOSIXPathStyle), url.getFileSystemPath(CURL::kPOSIXPathStyle)));
    require(same(again.getParameterString(), url.getParameterString()));
}

void tryCopies(CURL &url, const CStringRef &name) {
    CURLRef(url.copyWithoutLastPathComponent());
    CURLRef(url.copyWithoutPathExtension());
    CURLRef(url.copyAndAppendString(name, false));
    CURLRef(url.copyAndAppendExtension(name));
}

// Each step may refuse its input with a CException; what follows a refused
// step is skipped, and the input is done with.
template <class Step> bool attempt(Step step) {
    try {
        step();
        return true;
    } catch (const CException &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t firstBreak = input.find('\n');
    const size_t secondBreak = firstBreak == std::string_view::npos ? firstBreak : input.find('\n', firstBreak + 1);
    CURLRef url;
    if (!attempt([&] { url = new CURL(utf8(input.substr(0, firstBreak))); })) {
        return 0;
    }
    attempt([&] { readEverything(*url); });
    attempt([&] { checkEscapedTextReadsBack(*url); });
    if (secondBreak == std::string_view::npos) {
        return 0;
    }
    CStringRef name;
    CStringRef value;
    if (!attempt([&] {
            name = utf8(input.substr(firstBreak + 1, secondBreak - firstBreak - 1));
            value = utf8(input.substr(secondBreak + 1));
        })) {
        return 0;
    }
    attempt([&] { tryCopies(*url, name); });
    attempt([&] { url->getParameterValue(name); });
    const bool set = attempt([&] { url->setParameterValue(name, value); });
    if (set) {
        require(same(url->getParameterValue(name), value));
    }
    return 0;
}
