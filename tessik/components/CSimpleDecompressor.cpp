/*
 * Carries a toolkit request to the subclass's operation and turns the outcome into a result code.
 * subComponentMainEntry wraps dispatch so that a CException becomes an error number; dispatch
 * picks the virtual operation by selector and hands it the unpacked parameter. canDo works from
 * its own list of selectors and asks subComponentCanDo about the rest, so a newly supported
 * selector has to be added to both switches.
 */
#include "tessik/components/CSimpleDecompressor.h"

#include "platform/movies/ComponentCalls.h"
#include "platform/movies/MoviesErrors.h"
#include "tessik/base/CException.h"

#include <cstdint>

namespace tessik {

namespace {

// A selector the can-do claims although the dispatch answers it -50.
constexpr short kClaimedSelect = 0x50F;

// Calls operation with the request's one parameter; the request answers 0
// whatever the operation answers.
template <class Parameter, class Operation>
ComponentResult answerZero(ComponentParameters *params, Operation operation) {
    return platform::movies::callWithParameters<Parameter>(params, [&](Parameter parameter) {
        // The operation's result is dropped here, so a subclass can make a request fail only by
        // throwing.
        operation(parameter);
        return ComponentResult(noErr);
    });
}

} // namespace

CSimpleDecompressor::~CSimpleDecompressor() = default;

ComponentResult CSimpleDecompressor::subComponentMainEntry(ComponentParameters *params) {
    try {
        return dispatch(params);
    } catch (const CException &exception) {
        const long error = exception.getError();
        // A zero error number would read as success to the caller, hence the substitute.
        return error != 0 ? ComponentResult(error) : ComponentResult(paramErr);
    }
}

ComponentResult CSimpleDecompressor::dispatch(ComponentParameters *params) {
    switch (uint16_t(params->what)) {
    case kImageCodecGetCodecInfoSelect:
        return answerZero<CodecInfo *>(params, [this](CodecInfo *info) { getCodecInfo(info); });
    case kImageCodecPreDecompressSelect:
        return answerZero<CodecDecompressParams *>(params, [this](auto *decompress) { preDecompress(decompress); });
    case kImageCodecBandDecompressSelect:
        return answerZero<CodecDecompressParams *>(params, [this](auto *decompress) { bandDecompress(decompress); });
    case 7:
        return noErr;
    case 1: // the compression requests
    case 2:
    case 3:
    case 4:
    case 8:
    case 9:
    case 10:
        return codecUnimpErr;
    default:
        return paramErr;
    }
}

ComponentResult CSimpleDecompressor::canDo(short selector) {
    switch (selector) {
    case kImageCodecGetCodecInfoSelect:
    case kImageCodecPreDecompressSelect:
    case kImageCodecBandDecompressSelect:
    case kClaimedSelect:
        return 1;
    default:
        // Any nonzero answer, a negative one included, is folded to 1, so a subclass must not
        // return an error code to refuse a selector.
        return subComponentCanDo(selector) != 0 ? 1 : 0;
    }
}

ComponentResult CSimpleDecompressor::subComponentCanDo(short /*selector*/) { return 0; }

} // namespace tessik
