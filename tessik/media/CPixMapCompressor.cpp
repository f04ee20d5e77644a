/*
 * Compresses the contents of one pixel map, frame after frame, through a toolkit compression
 * sequence. The constructor opens the sequence, compress runs one frame through it into the
 * caller's memory, and close ends it. A request for '2vuy' is encoded as 'yuv2' and then rewritten
 * in place by yuv2_to_2vuy, so sequenceType and the last step of compress must agree on that case.
 * The pixel map is not released here.
 */
#include "tessik/media/CPixMapCompressor.h"

#include "platform/movies/FourCharCode.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <bit>
#include <cstring>

namespace tessik {

namespace {

constexpr CodecFlags kBeginFlags = 4;
constexpr CodecFlags kFrameFlags = 0x40;

// Sixteen bytes as eight byte pairs: a luma in the low byte, a chroma in
// the high one.
typedef uint16_t BytePairs __attribute__((vector_size(16)));

// Byte pairs (one, or a vector of them) of 'yuv2' as '2vuy': the two bytes
// swapped, luma scaled (times 220 it stays below 2^16), chroma unsigned.
template <class Pairs> Pairs twoVuyOf(Pairs yuv2) {
    // Squeezes full-range luma into 18 to 237: 0 gives 18, and 255 gives 56100 >> 8 = 219, plus
    // 18.
    const Pairs luma = ((yuv2 & 0xFF) * 220 >> 8) + 18;
    // Flipping the top bit moves signed chroma to an offset of 128: 0 becomes 128, and -128
    // becomes 0.
    const Pairs chroma = (yuv2 >> 8) ^ 0x80;
    return Pairs(chroma | luma << 8);
}

template <class Pairs> void rewritePairs(uint8_t *bytes) {
    Pairs pairs;
    // Copying in and out lets the bytes sit at any address, as a vector load through a cast
    // pointer could need alignment.
    std::memcpy(&pairs, bytes, sizeof pairs);
    pairs = twoVuyOf(pairs);
    std::memcpy(bytes, &pairs, sizeof pairs);
}

} // namespace

CPixMapCompressor::CPixMapCompressor(unsigned long codecType, PixMap **pixMap, unsigned long quality)
    : m_codecType(uint32_t(codecType)), m_pixMap(pixMap) {
    throwIfNull(m_pixMap, "m_pixMap");
    // Four bytes are just a start; CompressSequenceBegin fills in the real description.
    m_desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
    throwIfNull(m_desc, "m_desc");
    std::memset(*m_desc, 0, 4);
    CompressorComponent compressor = nullptr;
    OSErr status = FindCodec(sequenceType(), anyCodec, &compressor, nullptr);
    if (status == noErr) {
        const Rect rect = bounds();
        status = CompressSequenceBegin(&m_sequence, m_pixMap, nullptr, &rect, &rect, 0, sequenceType(), compressor,
                                       CodecQ(quality), CodecQ(quality), 1, nullptr, kBeginFlags, m_desc);
    }
    if (status != noErr) {
        // A constructor that throws gets no destructor call, so the handle and any sequence must
        // be released here.
        close();
        internal::throwStatus<CException>(kinds::kParam, status, "Error creating compression sequence %d", int(status));
    }
}

CPixMapCompressor::~CPixMapCompressor() { close(); }

// Each member is reset once released, so a second call does nothing.
void CPixMapCompressor::close() noexcept {
    if (m_sequence != 0) {
        CDSequenceEnd(m_sequence);
        m_sequence = 0;
    }
    if (m_desc != nullptr) {
        DisposeHandle(reinterpret_cast<Handle>(m_desc));
        m_desc = nullptr;
    }
}

uint32_t CPixMapCompressor::sequenceType() const {
    return m_codecType == FourCC("2vuy") ? FourCC("yuv2") : m_codecType;
}

unsigned int CPixMapCompressor::maxCompressionSize() {
    const Rect rect = bounds();
    long size = 0;
    // Asks at the highest quality whatever quality the sequence was opened with, which makes this
    // an upper estimate.
    const OSErr status = GetMaxCompressionSize(m_pixMap, &rect, 0, codecMaxQuality, sequenceType(), anyCodec, &size);
    if (status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "Error compressing image %d", int(status));
    }
    return unsigned(size);
}

unsigned int CPixMapCompressor::compress(void *dest, unsigned int destSize) {
    throwIfNull(dest, "dest");
    const Rect rect = bounds();
    long size = long(destSize);
    const OSErr status = CompressSequenceFrame(m_sequence, m_pixMap, &rect, kFrameFlags, static_cast<Ptr>(dest), &size,
                                               nullptr, nullptr);
    // Too small a buffer gets its own exception type, so callers can tell it from a codec failure.
    if (status == codecSizeErr) {
        internal::throwFailure<CParamException>(kinds::kParam,
                                                "Compressed size %d exceeded size of buffer passed in %d.  very bad!",
                                                int(size), int(destSize));
    }
    if (status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "Error compressing image %d", int(status));
    }
    if (m_codecType == FourCC("2vuy")) {
        // Converts only the bytes the codec produced, not the whole buffer.
        yuv2_to_2vuy(dest, unsigned(size));
    }
    return unsigned(size);
}

void yuv2_to_2vuy(void *data, unsigned int size) {
    static_assert(std::endian::native == std::endian::little, "byte pairs are read as little-endian words");
    // Tested before the pointer, so null with a size of 0 is accepted.
    if (size == 0) {
        return;
    }
    throwIfNull(data, "data");
    auto *bytes = static_cast<uint8_t *>(data);
    unsigned int at = 0;
    // Whole vectors go first, then groups of four bytes; one to three leftover bytes stay
    // unchanged. A size of 38 takes two vectors and one group, leaving the last 2 bytes.
    for (; at + sizeof(BytePairs) <= size; at += sizeof(BytePairs)) {
        rewritePairs<BytePairs>(bytes + at);
    }
    for (; at + 4 <= size; at += 4) {
        rewritePairs<uint16_t>(bytes + at);
        rewritePairs<uint16_t>(bytes + at + 2);
    }
}

} // namespace tessik
