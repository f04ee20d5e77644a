// tessik::CPixMapCompressor: compresses the current pixels of one pixel map,
// frame after frame, through a compression sequence open for the
// compressor's life; held through CPixMapCompressorRef.
//
// The constructor begins the sequence over the pixel map's bounds at the
// quality given (spatial and temporal). '2vuy', which the toolkit does not
// compress, is compressed as 'yuv2' and converted in place by
// yuv2_to_2vuy. A failure throws CException of type 1 with the toolkit's
// status: "error: Error creating compression sequence %d"; a description
// handle that cannot be had CNullPointerException "Error: m_desc is null!".
// maxCompressionSize answers the most bytes one frame can take (of 'yuv2'
// for '2vuy'). compress writes the frame into dest and answers its size;
// it never writes past destSize bytes: a frame that needs more throws
// CParamException "Compressed size %d exceeded size of buffer passed in %d.
//  very bad!" and leaves dest alone. Toolkit failures of either throw type
// 1 "error: Error compressing image %d". The pixel map must outlive the
// compressor. One thread at a time.
//
// yuv2_to_2vuy rewrites size bytes in place, one whole group of four at a
// time (a trailing part group stays as it is): 'yuv2' (Y0, Cb, Y1, Cr with
// full-range luma and signed chroma) becomes '2vuy' (Cb, Y0, Cr, Y1 with
// luma scaled by 220/256 onto 18 ... 237 and chroma centred on 128). A null
// pointer throws CNullPointerException "Error: data is null!" unless size
// is 0.
#pragma once

#include "platform/movies/ImageCompression.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"

#include <cstdint>

namespace tessik {

class CPixMapCompressor : public CSharedObject {
  public:
    CPixMapCompressor(unsigned long codecType, PixMap **pixMap, unsigned long quality);
    CPixMapCompressor(const CPixMapCompressor &) = delete;
    CPixMapCompressor &operator=(const CPixMapCompressor &) = delete;
    ~CPixMapCompressor() override;

    virtual unsigned int maxCompressionSize();
    virtual unsigned int compress(void *dest, unsigned int destSize);

  protected:
    // Ends the sequence and drops the description; later calls do nothing.
    void close() noexcept;

  private:
    // The type the sequence compresses: 'yuv2' for '2vuy'.
    uint32_t sequenceType() const;
    Rect bounds() const { return (*m_pixMap)->bounds; }

    uint32_t m_codecType;
    PixMapHandle m_pixMap;
    ImageSequence m_sequence = 0;
    ImageDescriptionHandle m_desc = nullptr;
};

class CPixMapCompressorRef : public CSharedObjectRef<CPixMapCompressor> {
  public:
    using CSharedObjectRef<CPixMapCompressor>::CSharedObjectRef;
    CPixMapCompressorRef(const CSharedObjectRef<CPixMapCompressor> &other) // NOLINT
        : CSharedObjectRef<CPixMapCompressor>(other) {}
};

void yuv2_to_2vuy(void *data, unsigned int size);

} // namespace tessik
