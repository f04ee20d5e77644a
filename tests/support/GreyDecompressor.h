// A client image decompressor of the made-up codec 'tst1' for tests and
// benchmarks: a frame is rows of 8-bit grey samples, bufferSize / height
// bytes apart, written as opaque ARGB at the description's size into
// dstPixMap. A frame with too few bytes throws CParamException with
// codecBadDataErr. While s_requests points at a list, every request's
// selector is appended to it.
#pragma once

#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "platform/movies/MoviesErrors.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/components/CSimpleDecompressor.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tessik::testing {

inline constexpr OSType kGreyCodecType = FourCC("tst1");
inline constexpr OSType kTestManufacturer = FourCC("tsik");

// The conversion itself: width x height grey samples to ARGB pixels (the
// bytes 0xFF, grey, grey, grey), built as little-endian words.
inline void convertGreyToARGB(const uint8_t *grey, long greyRowBytes, int width, int height, uint8_t *argb,
                              long argbRowBytes) {
    static_assert(std::endian::native == std::endian::little);
    for (int row = 0; row < height; ++row) {
        const uint8_t *in = grey + row * greyRowBytes;
        uint8_t *out = argb + row * argbRowBytes;
        for (int column = 0; column < width; ++column) {
            const uint32_t word = 0xFFu | uint32_t(in[column]) * 0x01010100u;
            std::memcpy(out + 4 * column, &word, 4);
        }
    }
}

class GreyDecompressor : public CSimpleDecompressor {
  public:
    using CSimpleDecompressor::CSimpleDecompressor;

    ComponentResult subComponentMainEntry(ComponentParameters *params) override {
        if (s_requests != nullptr) {
            s_requests->push_back(params->what);
        }
        return CSimpleDecompressor::subComponentMainEntry(params);
    }
    ComponentResult getCodecInfo(CodecInfo *info) override {
        *info = CodecInfo{};
        constexpr char name[] = "Test grey";
        info->typeName[0] = sizeof name - 1;
        std::memcpy(info->typeName + 1, name, sizeof name - 1);
        return noErr;
    }
    ComponentResult preDecompress(CodecDecompressParams *params) override {
        params->wantedPixelFormat = 32;
        return noErr;
    }
    ComponentResult bandDecompress(CodecDecompressParams *params) override {
        const ImageDescription &description = **params->imageDescription;
        const long rowBytes = description.height > 0 ? params->bufferSize / description.height : 0;
        if (params->data == nullptr || rowBytes < description.width) {
            CParamException(CException::kParamError, codecBadDataErr, "too few bytes for a grey frame").Throw();
        }
        convertGreyToARGB(reinterpret_cast<const uint8_t *>(params->data), rowBytes, description.width,
                          description.height, reinterpret_cast<uint8_t *>(params->dstPixMap.baseAddr),
                          params->dstPixMap.rowBytes);
        return noErr;
    }

    static inline std::vector<SInt16> *s_requests = nullptr;
};

class GreyDecompressorFactory : public CComponentObject::CComponentObjectFactory {
  public:
    GreyDecompressorFactory()
        : CComponentObjectFactory(
              ComponentDescription{CSimpleDecompressor::componentType, kGreyCodecType, kTestManufacturer, 0, 0}) {}
    CComponentObject *makeInstance(ComponentInstance instance) override { return new GreyDecompressor(instance); }
};

// Enters the toolkit and registers the grey decompressor, once per process.
inline void registerGreyDecompressor() {
    EnterMovies();
    static GreyDecompressorFactory factory;
    static const bool registered = (CComponentObject::sRegister(&factory), true);
    (void)registered;
}

} // namespace tessik::testing
