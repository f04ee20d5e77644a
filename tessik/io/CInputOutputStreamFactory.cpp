// The stream factory: the static members of tessik::CInputOutputStream that
// make, delete and rename streams from URLs.
#include "tessik/io/CInputOutputStream.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"
#include "tessik/io/internal/CDummyStream.h"
#include "tessik/io/internal/CFileStream.h"
#include "tessik/io/internal/CSocketStream.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>

namespace tessik {

namespace {

constexpr const char *kDummyPrefix = "dummy://";

// The size of a dummy URL: the decimal number after "dummy://" as scanf's %d
// reads it, held to 32 bits; 0 when there is none.
long long dummySize(const char *text) {
    // Text without the prefix gives 0, the unbounded size.
    if (std::strncmp(text, kDummyPrefix, std::strlen(kDummyPrefix)) != 0) {
        return 0;
    }
    text += std::strlen(kDummyPrefix);
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text)) && value <= INT32_MAX) {
        value = value * 10 + (*text++ - '0');
    }
    value = negative ? -value : value;
    // A negative number is returned as it is; the CDummyStream constructor raises it to 0.
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value;
}

// Deleting and renaming open the stream deferred, so the target is never
// opened.
CInputOutputStreamRef deferredForWriting(const CURLRef &url) {
    CIOStreamMode mode;
    mode.SetOpenMode(CIOStreamMode::kWrite);
    mode.SetProtMode(0777);
    return CInputOutputStream::NewInputOutput(url, mode, true);
}

} // namespace

CInputOutputStream *CInputOutputStream::NewInputOutput(const CURLRef &url, const CIOStreamMode &mode, bool deferred) {
    // The checks build on each other: the URL must decompose before its scheme is asked for, and
    // the scheme must exist before it is compared.
    if (!url->validURL()) {
        CParamException(CException::kParamError, "provided string cannot be decomposed (bad url format) = '%s'",
                        url->getString(true)->getCharPtr())
            .Throw();
    }
    const CStringRef scheme = url->getScheme();
    if (scheme.isNull()) {
        CParamException(CException::kParamError,
                        "source and dest names must be urls: 'tcp://a.b.c.d:port' or 'file://(full path)'. Got '%s'",
                        url->getString(true)->getCharPtr())
            .Throw();
    }
    if (scheme->equals("tcp")) {
        // CSocketStream takes no deferred argument, so the request is refused here. This is also
        // where DeleteStream and RenameStream fail for "tcp" URLs.
        if (deferred) {
            CParamException(CException::kParamError, "Defered open not implemented for socket streams").Throw();
        }
        return new CSocketStream(url, mode);
    }
    if (scheme->equals("file")) {
        return new CFileStream(url, mode, deferred);
    }
    // The deferred flag has no effect on a dummy. DeleteStream and RenameStream do get a stream
    // here, and then fail in the base deleteStream or renameStream, which CDummyStream does not
    // override.
    if (scheme->equals("dummy")) {
        return new CDummyStream(url, dummySize(url->getString(false)->getCharPtr()));
    }
    CParamException(CException::kParamError, "unsupported protocol (not tcp, dummy or file) [got '%s']",
                    scheme->getCharPtr())
        .Throw();
}

CInputOutputStream *CInputOutputStream::NewInputOutput(CFURLRef url, const CIOStreamMode &mode) {
    throwIfNull(url, "urlRef");
    // The reference owns the wrapper, so it is let go on return and also when the factory throws.
    const CURLRef wrapped(new CURL(url));
    return NewInputOutput(wrapped, mode, false);
}

// The temporary reference keeps the stream alive until deleteStream has returned or thrown, and
// then lets it go.
void CInputOutputStream::DeleteStream(const CURLRef &url) { deferredForWriting(url)->deleteStream(); }

void CInputOutputStream::RenameStream(const CURLRef &from, const CURLRef &to) {
    deferredForWriting(from)->renameStream(to);
}

} // namespace tessik
