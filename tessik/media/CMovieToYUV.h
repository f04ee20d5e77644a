// CMovieToYUV: renders chosen times of a movie as '2vuy' frames (8-bit
// Y'CbCr 4:2:2, bytes Cb, Y0, Cr, Y1) of a fixed size, for the field-order
// analysis and for clients.
//
// Making one sets the movie's play hints (high quality on, single field
// off) for good. A movie whose video decodes to '2vuy' draws each frame
// straight into the caller's storage; any other movie draws into the
// renderer's own 32-bit buffer, which becomes the movie's drawing world for
// the renderer's life, and a '2vuy' compressor at maximum quality converts
// it. Whoever makes a renderer saves the movie's world first and puts it
// back before the renderer goes. The movie is not owned and must outlive
// the renderer; width and height must be positive, else CParamException.
//
// movieToYUV(time, buffer) draws the movie at time (movie time units) into
// buffer, which must hold (2 x width + 128) x height bytes (else
// CParamException; a null buffer CNullPointerException "Error: buffer is
// null!"). Either way the frame arrives at the front of buffer with rows
// 2 x width bytes apart; the direct path puts the movie's world back before
// it returns or throws. A non-zero movie status after drawing throws
// CException of type 8 with that status and "error from GetMovieStatus:
// Error from GetMovieStatus: %d"; render buffer and compressor failures
// pass through.
#pragma once

#include "tessik/base/CBuffer.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/media/CMovieInstance.h"
#include "tessik/media/CPixMapCompressor.h"
#include "tessik/media/CRenderBuffer.h"

#include <cstdint>

class CMovieToYUV {
  public:
    CMovieToYUV(const tessik::CMovieInstance *movie, int width, int height);

    void movieToYUV(long time, const tessik::CBufferRef &buffer);

  private:
    // How far apart the rows of a frame drawn straight into the caller's
    // storage are.
    int64_t drawnRowBytes() const;

    int32_t m_frameWidth;
    int32_t m_frameHeight;
    const tessik::CMovieInstance *m_movieInstance;
    tessik::CRenderBufferRef m_rgbBuffer;
    tessik::CPixMapCompressorRef m_compressor;
};
