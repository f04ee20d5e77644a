/*
 * Keeps the name tables of image codecs and sound formats and turns the image table into
 * registered components. registerBuiltInCodecs walks that table and passes a codec to
 * registerCodec when the toolkit's own code or libavcodec can handle it. Of the calls at the end,
 * those that look up a name by type read the tables and need no registration, while FindCodec
 * searches the registered components.
 */
#include "platform/movies/internal/Codecs.h"

#include "platform/movies/ComponentCalls.h"
#include "platform/movies/FourCharCode.h"
#include "platform/movies/ImageCompression.h"
#include "platform/movies/SoundDescription.h"
#include "platform/movies/internal/ImageCodecs.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform::movies::internal {

namespace {

// GetCodecInfo writes the same code out as the vendor, so the two must change together.
constexpr OSType kManufacturer = FourCC("tssk");

struct ImageCodec {
    OSType code;
    const char *name;
    bool ycbcr; // the decoder gives Y'CbCr pixels
};

// A row here gives a codec its name even when no component could be registered for it.
const ImageCodec kImageCodecs[] = {
    {FourCC("raw "), "Uncompressed RGB", false},
    {FourCC("2vuy"), "Y'CbCr 4:2:2 8-bit", true},
    {FourCC("yuvs"), "Y'CbCr 4:2:2 8-bit, YUY2 order", true},
    {FourCC("yuv2"), "Y'CbCr 4:2:2 8-bit, signed chroma", true},
    {FourCC("r408"), "Y'CbCrA 4:4:4:4 8-bit", true},
    {FourCC("r4fl"), "Y'CbCrA 4:4:4:4 float", true},
    {FourCC("v210"), "Y'CbCr 4:2:2 10-bit", true},
    {FourCC("dvc "), "DV NTSC", true},
    {FourCC("dvcp"), "DV PAL", true},
    {FourCC("dvpp"), "DVCPRO PAL", true},
    {FourCC("dv5n"), "DVCPRO50 NTSC", true},
    {FourCC("dv5p"), "DVCPRO50 PAL", true},
    {FourCC("dvhp"), "DVCPRO HD 720p", true},
    {FourCC("dvh5"), "DVCPRO HD 1080i50", true},
    {FourCC("dvh6"), "DVCPRO HD 1080i60", true},
    {FourCC("jpeg"), "Photo JPEG", true},
    {FourCC("mjpa"), "Motion JPEG A", true},
    {FourCC("mjpb"), "Motion JPEG B", true},
    {FourCC("avc1"), "H.264", true},
    {FourCC("hvc1"), "HEVC", true},
    {FourCC("mp4v"), "MPEG-4 Video", true},
    {FourCC("m1v "), "MPEG-1 Video", true},
    {FourCC("m2v1"), "MPEG-2 Video", true},
    {FourCC("png "), "PNG", false},
    {FourCC("rle "), "Animation", false},
};

struct SoundFormat {
    OSType code;
    const char *name;
};

// Kept apart from the image table because codes overlap: 'raw ' is 8-bit PCM here and uncompressed
// RGB there.
const SoundFormat kSoundFormats[] = {
    {FourCC("raw "), "8-bit unsigned PCM"},
    {FourCC("twos"), "16-bit big-endian PCM"},
    {FourCC("sowt"), "16-bit little-endian PCM"},
    {FourCC("in24"), "24-bit PCM"},
    {FourCC("in32"), "32-bit PCM"},
    {FourCC("fl32"), "32-bit float PCM"},
    {FourCC("fl64"), "64-bit float PCM"},
    {FourCC("lpcm"), "Linear PCM"},
    {FourCC("ulaw"), "mu-law 2:1"},
    {FourCC("alaw"), "A-law 2:1"},
    {FourCC("ima4"), "IMA ADPCM 4:1"},
    {FourCC("mp4a"), "AAC"},
    {FourCC(".mp3"), "MP3"},
};

// A built-in compressor answers only the open and close requests.
ComponentResult compressorEntry(ComponentParameters *params, Handle) {
    const bool answered = params->what == kComponentOpenSelect || params->what == kComponentCloseSelect;
    return answered ? ComponentResult(noErr) : ComponentResult(badComponentSelector);
}

std::vector<UInt8> pixelFormatsOf(const ImageCodec &codec) {
    std::vector<OSType> formats;
    // Tested first because this codec has ycbcr false and would otherwise offer 32 alone, without
    // 24.
    if (codec.code == FourCC("raw ")) {
        formats = {32, 24};
    } else if (codec.ycbcr) {
        formats = {FourCC("2vuy"), FourCC("yuvs")};
    } else {
        formats = {32};
    }
    // The codes are copied in host byte order, four bytes each, so a list of two formats makes 8
    // bytes.
    std::vector<UInt8> bytes(formats.size() * sizeof(OSType));
    std::memcpy(bytes.data(), formats.data(), bytes.size());
    return bytes;
}

void registerCodec(OSType type, const ImageCodec &codec) {
    const ComponentDescription description{type, codec.code, kManufacturer, 0, 0};
    const ComponentRoutineUPP entry = type == decompressorComponentType ? builtInDecompressorEntry : compressorEntry;
    const Component component = RegisterComponent(&description, entry, 1, nullptr, nullptr, nullptr);
    if (type == decompressorComponentType) {
        const std::vector<UInt8> formats = pixelFormatsOf(codec);
        SetComponentPublicResource(component, codecInfoResourceType, 1, formats.data(), Size(formats.size()));
    }
}

} // namespace

void registerBuiltInCodecs() {
    static std::once_flag registered;
    // Repeated or concurrent calls register just once; otherwise a later call would register the
    // whole table again.
    std::call_once(registered, [] {
        // libav's notes (such as a conversion without an accelerated path)
        // are not for the toolkit's callers; errors still show.
        av_log_set_level(AV_LOG_ERROR);
        const AVCodecTag *const tags[] = {avformat_get_mov_video_tags(), nullptr};
        for (const ImageCodec &codec : kImageCodecs) {
            // FFmpeg's tags hold the first character in the low byte.
            const AVCodecID id = av_codec_get_id(tags, __builtin_bswap32(codec.code));
            // A codec decoded by the toolkit's own code may have no entry in libavformat's tag
            // table, so a missing id alone does not rule it out.
            if (id == AV_CODEC_ID_NONE && !decodedByOwnCode(codec.code)) {
                continue;
            }
            if (decodedByOwnCode(codec.code) || avcodec_find_decoder(id) != nullptr) {
                registerCodec(decompressorComponentType, codec);
            }
            // 'yuv2' gets its compressor without asking libavcodec. The others need an encoder in
            // the libavcodec in use, so a codec can be offered for decoding and not for encoding.
            if (codec.code == FourCC("yuv2") || avcodec_find_encoder(id) != nullptr) {
                registerCodec(compressorComponentType, codec);
            }
        }
    });
}

const char *imageCodecName(OSType codecType) {
    for (const ImageCodec &codec : kImageCodecs) {
        if (codec.code == codecType) {
            return codec.name;
        }
    }
    return nullptr;
}

ImageDescription imageDescriptionOf(OSType codecType, int width, int height, SInt16 depth) {
    // Fixed is 16.16, so 72 dpi is 72 × 65536 = 4718592.
    constexpr Fixed k72dpi = 72 << 16;
    ImageDescription description{};
    description.idSize = sizeof(ImageDescription);
    description.cType = codecType;
    // The description holds signed 16-bit sizes, so neither side may exceed 32767.
    description.width = SInt16(width);
    description.height = SInt16(height);
    description.hRes = k72dpi;
    description.vRes = k72dpi;
    description.frameCount = 1;
    description.depth = depth;
    description.clutID = -1;
    if (const char *name = imageCodecName(codecType); name != nullptr) {
        // The name is a Pascal string, a length byte and then the characters without a terminator:
        // "PNG" becomes 3, P, N, G. One byte of the field is therefore kept back for the length.
        const size_t length = std::min<size_t>(std::strlen(name), sizeof description.name - 1);
        description.name[0] = UInt8(length);
        std::memcpy(description.name + 1, name, length);
    }
    return description;
}

const char *soundFormatName(OSType formatType) {
    for (const SoundFormat &format : kSoundFormats) {
        if (format.code == formatType) {
            return format.name;
        }
    }
    return nullptr;
}

} // namespace platform::movies::internal

namespace {

// The target must have room for 32 bytes, the length and up to 31 characters; bytes after the name
// keep their old values.
void storeName(UInt8 *into, const char *name) {
    const size_t length = std::min<size_t>(std::strlen(name), 31);
    into[0] = UInt8(length);
    std::memcpy(into + 1, name, length);
}

} // namespace

OSErr GetCodecInfo(CodecInfo *info, CodecType cType, CodecComponent codec) {
    if (info == nullptr) {
        return paramErr;
    }
    ComponentDescription description{};
    // A nonzero cType wins and codec is not looked at. With zero, the component's subtype is used,
    // which registerCodec fills with the codec's code.
    if (cType == 0 && (codec == nullptr || GetComponentInfo(codec, &description, nullptr, nullptr, nullptr) != noErr)) {
        return noCodecErr;
    }
    const OSType type = cType != 0 ? cType : description.componentSubType;
    const char *name = platform::movies::internal::imageCodecName(type);
    if (name == nullptr) {
        return noCodecErr;
    }
    *info = CodecInfo{};
    // The record is written only once the name is known, so an error leaves the caller's copy
    // untouched. Fields other than the name and vendor stay zero.
    storeName(info->typeName, name);
    info->vendor = SInt32(FourCC("tssk"));
    return noErr;
}

OSErr GetCompressionName(OSType compressionType, UInt8 *compressionName) {
    if (compressionName == nullptr) {
        return paramErr;
    }
    // Just the sound formats are searched, so an image code such as 'avc1' gives noCodecErr.
    const char *name = platform::movies::internal::soundFormatName(compressionType);
    if (name == nullptr) {
        return noCodecErr;
    }
    storeName(compressionName, name);
    return noErr;
}

OSErr FindCodec(CodecType cType, CodecComponent /*specCodec*/, CompressorComponent *compressor,
                DecompressorComponent *decompressor) {
    // Zero manufacturer, flags and mask act as wildcards, so components other than the built-in
    // ones can match too. Passing nullptr starts each search at the beginning and takes the first
    // match.
    ComponentDescription looking{compressorComponentType, cType, 0, 0, 0};
    const Component foundCompressor = FindNextComponent(nullptr, &looking);
    looking.componentType = decompressorComponentType;
    const Component foundDecompressor = FindNextComponent(nullptr, &looking);
    if (compressor != nullptr) {
        *compressor = foundCompressor;
    }
    if (decompressor != nullptr) {
        *decompressor = foundDecompressor;
    }
    // Finding either one counts as success, so a caller that needs both must check each result for
    // null.
    return foundCompressor == nullptr && foundDecompressor == nullptr ? noCodecErr : OSErr(noErr);
}
