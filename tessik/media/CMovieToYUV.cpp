/*
 * Turns a movie time into a packed '2vuy' frame by one of two paths, chosen once in the
 * constructor and kept for the object's life. A null m_rgbBuffer marks the direct path, where the
 * movie draws into the caller's buffer and the rows are then closed up. Otherwise the movie draws
 * into m_rgbBuffer, and m_compressor, which reads that buffer's pixel map, writes the result. Both
 * paths end in the same movie status check.
 */
#include "tessik/media/CMovieToYUV.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/MovieRendering.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/media/internal/MovieWorldKeeper.h"

#include <algorithm>
#include <climits>
#include <cstring>

using namespace tessik;

namespace {

constexpr OSType k2vuy = FourCC("2vuy");
// The room past each row of a frame drawn straight into caller storage.
constexpr int64_t kRowPadding = 128;

// The time is limited to 32 bits because TimeValue holds no more. Setting it does not draw by
// itself: UpdateMovie marks the movie for redrawing, and MoviesTask then does the work.
void drawMovieOnce(Movie movie, long time) {
    SetMovieTimeValue(movie, TimeValue(std::clamp<long>(time, INT32_MIN, INT32_MAX)));
    UpdateMovie(movie);
    MoviesTask(movie, 0);
}

// Runs after drawing, so when it throws the caller's buffer may already have been overwritten.
void throwOnMovieStatus(Movie movie) {
    const auto status = int16_t(GetMovieStatus(movie, nullptr));
    if (status == 0) {
        return;
    }
    CExceptionData data;
    data.m_type = kinds::kMovie;
    data.m_error = status;
    data.m_message = "error from GetMovieStatus: ";
    CException failure(data);
    failure.concatMessage("Error from GetMovieStatus: %d", status);
    failure.Throw();
}

} // namespace

CMovieToYUV::CMovieToYUV(const CMovieInstance *movie, int width, int height)
    : m_frameWidth(width), m_frameHeight(height), m_movieInstance(movie) {
    throwIfNull(movie, "movie");
    if (width <= 0 || height <= 0) {
        internal::throwFailure<CParamException>(kinds::kParam, "frame of %d x %d pixels is empty", width, height);
    }
    const Movie theMovie = movie->getMovie();
    SetMoviePlayHints(theMovie, hintsHighQuality, hintsHighQuality | hintsSingleField);
    // Asking for native formats changes nothing in the movie; the query is
    // not const only because subclasses may override it.
    if (const_cast<CMovieInstance *>(movie)->isNativepixelFormat(int(k2vuy))) {
        return;
    }
    const CRenderBufferInfo info(32, height, width, 0, 0, 0.0F, 1.0F, 0);
    m_rgbBuffer = CRenderBuffer::New(info, CBufferRef(new CBuffer(info.m_rowBytes * info.m_height, false)));
    const GWorldPtr world = m_rgbBuffer->getGWorldPtr(nullptr, nullptr, 0, false);
    SetMovieGWorld(theMovie, world, nullptr);
    // The compressor keeps this world's pixel map, so the buffer must outlive it. The member order
    // ensures that: m_compressor is declared last and destroyed first.
    m_compressor = new CPixMapCompressor(k2vuy, GetGWorldPixMap(world), codecMaxQuality);
}

// A width of 720 gives 2 x 720 + 128 = 1568 bytes.
int64_t CMovieToYUV::drawnRowBytes() const { return 2 * int64_t(m_frameWidth) + kRowPadding; }

void CMovieToYUV::movieToYUV(long time, const CBufferRef &buffer) {
    throwIfNull(buffer.get(), "buffer");
    const int64_t room = drawnRowBytes() * m_frameHeight;
    if (buffer->getCapacity() < room) {
        internal::throwFailure<CParamException>(kinds::kParam, "frame buffer of %d bytes is below %lld",
                                                buffer->getCapacity(), static_cast<long long>(room));
    }
    const Movie movie = m_movieInstance->getMovie();
    if (m_rgbBuffer.isNull()) {
        {
            // The inner block ends the keeper's life before the rows are packed, and also when
            // drawing throws.
            const internal::MovieWorldKeeper keeper(movie);
            const CRenderBufferInfo info(int32_t(k2vuy), m_frameHeight, m_frameWidth, int32_t(drawnRowBytes()), 0, 0.0F,
                                         1.0F, 0);
            const CRenderBufferRef target = CRenderBuffer::New(info, buffer);
            SetMovieGWorld(movie, target->getGWorldPtr(nullptr, nullptr, 0, false), nullptr);
            drawMovieOnce(movie, time);
        }
        // The analysis reads rows 2 x width bytes apart, as the compressed
        // path packs them: close up the padding drawn after each row.
        char *pixels = buffer->getModifiablePtr();
        const size_t packed = 2 * size_t(m_frameWidth);
        // Row 0 is already in place. Source and target may overlap, hence memmove: at width 720,
        // row 1 moves from byte 1568 to 1440. Going upward never overwrites a row that is still to
        // be moved.
        for (size_t row = 1; row < size_t(m_frameHeight); ++row) {
            std::memmove(pixels + row * packed, pixels + row * size_t(drawnRowBytes()), packed);
        }
    } else {
        drawMovieOnce(movie, time);
        m_compressor->compress(buffer->getModifiablePtr(), unsigned(room));
    }
    throwOnMovieStatus(movie);
}
