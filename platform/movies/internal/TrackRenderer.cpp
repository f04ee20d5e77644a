/*
 * Draws the frame of a track shown at a media time by feeding its samples, in decode order, to a
 * decompression sequence. draw() finds the sample and skips work already on the port; show()
 * either goes on feeding the running sequence or restarts it at the sync sample through startAt(),
 * then calls feedNext() until the wanted display time comes back. m_start, m_next, m_framesBack
 * and m_lastBack describe that run of feeding. m_drawn names the sample now on the port, or -1,
 * and draw() uses it to tell whether show() succeeded.
 */
#include "platform/movies/internal/TrackRenderer.h"

#include "platform/movies/Movies.h"

#include <cstring>

namespace platform::movies::internal {

namespace {

// How many frames a decoder may still hold once its samples ran out.
constexpr int kMostHeldFrames = 32;

// Fixed is 16.16, so 0x18000 becomes 1.5; toFixed() drops any fraction finer than 1/65536.
double fromFixed(Fixed value) { return double(value) / 65536.0; }
Fixed toFixed(double value) { return Fixed(value * 65536.0); }

} // namespace

TrackRenderer::TrackRenderer(const TrackRecord &track)
    : m_track(track), m_frames(makeFrameSource(*track.media)), m_description(NewHandle(0)), m_bytes(NewHandle(0)) {}

TrackRenderer::~TrackRenderer() {
    end();
    DisposeHandle(m_description);
    DisposeHandle(m_bytes);
}

const DisplayOrder &TrackRenderer::displayOrder(int64_t mediaTime) {
    m_frames->reach(mediaTime);
    return m_frames->displayOrder();
}

void TrackRenderer::end() {
    // With m_sequence at 0 the next show() cannot go on and has to begin a new sequence.
    if (m_sequence != 0) {
        CDSequenceEnd(m_sequence);
        m_sequence = 0;
    }
    m_drawn = -1;
}

OSErr TrackRenderer::draw(int64_t mediaTime, CGrafPtr port, const MatrixRecord &movieMatrix, CodecQ accuracy,
                          bool redraw) {
    uint64_t sample = 0;
    m_frames->reach(mediaTime);
    if (!displayOrder().sampleShownAt(mediaTime, sample)) {
        return noErr;
    }
    // The sequence was begun for the old port, and m_drawn speaks of that port too, so both are
    // dropped.
    if (port != m_port) {
        end();
        m_port = port;
    }
    const bool moved = std::memcmp(&movieMatrix, &m_movieMatrix, sizeof movieMatrix) != 0 || accuracy != m_accuracy;
    if (!redraw && !moved && m_drawn == int64_t(sample)) {
        return noErr;
    }
    m_movieMatrix = movieMatrix;
    m_accuracy = accuracy;
    // frameMatrix() reads m_movieMatrix, so the new matrix has to be stored first. Without a
    // sequence there is nothing to update, as begin() passes both values itself.
    if (moved && m_sequence != 0) {
        MatrixRecord matrix = frameMatrix();
        SetDSequenceMatrix(m_sequence, &matrix);
        SetDSequenceAccuracy(m_sequence, accuracy);
    }
    OSErr status = show(sample, false);
    // A decoder that gave frames back otherwise than foreseen: decode the
    // group again, drawing every frame.
    if (status == noErr && m_drawn != int64_t(sample)) {
        status = show(sample, true);
    }
    return status;
}

OSErr TrackRenderer::show(uint64_t sample, bool drawEveryFrame) {
    const uint64_t sync = displayOrder().syncSampleBefore(sample);
    const int64_t wanted = displayOrder().displayTime(sample);
    // Going on works only if the sample's sync sample was already fed in this run or comes next,
    // and the wanted frame has not come back yet. A step backwards, or a redraw of the same frame,
    // therefore decodes again from the sync sample.
    const bool goOn =
        !drawEveryFrame && m_sequence != 0 && !m_drained && sync >= m_start && sync <= m_next && m_lastBack < wanted;
    if (!goOn) {
        if (const OSErr status = startAt(sync); status != noErr) {
            return status;
        }
    }
    // Frames due earlier are decoded without being drawn: if before is 2, the first two to come
    // back are fed with codecFlagNoScreenUpdate and the third is drawn. The second attempt uses 0
    // and draws them all.
    const uint64_t before = drawEveryFrame ? 0 : displayOrder().framesBefore(m_start, sample);
    // Only draining calls count towards the limit, so a group of any length can be fed.
    for (int held = 0; held < kMostHeldFrames;) {
        const bool drawIt = m_framesBack >= before;
        const bool draining = m_next >= displayOrder().sampleCount() && !m_frames->extend();
        const OSErr status = feedNext(drawIt);
        held += draining ? 1 : 0;
        // The decoder kept the sample and returned no frame: feed on, unless there are no samples
        // left, in which case it is empty.
        if (status == codecNothingToBlitErr) {
            if (draining) {
                m_drained = true;
                return noErr;
            }
            continue;
        }
        if (status != noErr) {
            end();
            return status;
        }
        TimeValue64 back = -1;
        CDSequenceGetFrameTime(m_sequence, &back);
        ++m_framesBack;
        m_lastBack = back;
        if (back >= wanted) {
            // If the frame came back while drawing was off, -1 makes draw() try again with every
            // frame drawn.
            m_drawn = drawIt ? int64_t(sample) : -1;
            return noErr;
        }
    }
    return noErr;
}

OSErr TrackRenderer::startAt(uint64_t syncSample) {
    m_start = syncSample;
    m_next = syncSample;
    m_framesBack = 0;
    m_lastBack = -1;
    m_drained = false;
    m_drawn = -1;
    // A flush is enough even if the sync sample has another description, because feedNext()
    // compares the indexes and begins anew.
    if (m_sequence != 0) {
        return CDSequenceFlush(m_sequence);
    }
    uint32_t description = 0;
    if (!m_frames->descriptionOf(syncSample, description)) {
        return invalidMedia;
    }
    return begin(description);
}

OSErr TrackRenderer::begin(uint32_t descriptionIndex) {
    if (m_sequence != 0) {
        CDSequenceEnd(m_sequence);
        m_sequence = 0;
    }
    // The constructor cannot report a failed NewHandle, so it is caught here, and for m_bytes in
    // feedNext().
    if (m_description == nullptr) {
        return memFullErr;
    }
    auto *description = reinterpret_cast<ImageDescriptionHandle>(m_description);
    if (const OSErr status = m_frames->description(descriptionIndex, m_description); status != noErr) {
        return status;
    }
    // The size is checked before width and height are read from the handle.
    if (size_t(GetHandleSize(m_description)) < sizeof(ImageDescription)) {
        return invalidMedia;
    }
    const Rect source{0, 0, (**description).height, (**description).width};
    MatrixRecord matrix = frameMatrix();
    const OSErr status = DecompressSequenceBeginS(&m_sequence, description, nullptr, 0, m_port, nullptr, &source,
                                                  &matrix, 0, nullptr, 0, m_accuracy, anyCodec);
    if (status != noErr) {
        m_sequence = 0;
        return status;
    }
    m_descriptionIndex = descriptionIndex;
    return noErr;
}

OSErr TrackRenderer::feedNext(bool drawIt) {
    const CodecFlags flags = drawIt ? CodecFlags(0) : CodecFlags(codecFlagNoScreenUpdate);
    const DisplayOrder &order = displayOrder();
    // Past the last sample, an empty frame asks the decoder for one it still holds.
    if (m_next >= order.sampleCount()) {
        return DecompressSequenceFrameS(m_sequence, nullptr, 0, flags, nullptr, nullptr);
    }
    uint32_t description = 0;
    if (m_bytes == nullptr || !m_frames->descriptionOf(m_next, description)) {
        return m_bytes == nullptr ? OSErr(memFullErr) : OSErr(invalidMedia);
    }
    if (description != m_descriptionIndex) {
        if (const OSErr status = begin(description); status != noErr) {
            return status;
        }
    }
    if (const OSErr read = m_frames->read(m_next, m_bytes); read != noErr) {
        return read;
    }
    // The frame carries its display time, which show() later compares with the wanted one; it must
    // be looked up before m_next moves.
    const ICMFrameTimeRecord time{order.displayTime(m_next), m_track.media->timeScale, 0};
    ++m_next;
    return DecompressSequenceFrameWhen(m_sequence, *m_bytes, GetHandleSize(m_bytes), flags, nullptr, nullptr, &time);
}

// Needs m_description filled, so it is called only from begin() or while a sequence exists. Only
// scale and translation are combined; the other track terms are ignored.
MatrixRecord TrackRenderer::frameMatrix() const {
    const ImageDescription &image = **reinterpret_cast<ImageDescriptionHandle>(m_description);
    // Stretches the image to the track's size: 320 pixels in a track 640.0 wide give 2.0, and a
    // movie scale of 0.5 brings that back to 1.0. An empty size counts as 1.0.
    const double scaleX = image.width > 0 && m_track.width > 0 ? fromFixed(m_track.width) / image.width : 1.0;
    const double scaleY = image.height > 0 && m_track.height > 0 ? fromFixed(m_track.height) / image.height : 1.0;
    // The track's matrix in the file's order: a b u c d v tx ty w.
    const int32_t *track = m_track.matrix;
    const double movieX = fromFixed(m_movieMatrix.matrix[0][0]);
    const double movieY = fromFixed(m_movieMatrix.matrix[1][1]);
    MatrixRecord matrix{};
    matrix.matrix[0][0] = toFixed(movieX * fromFixed(track[0]) * scaleX);
    matrix.matrix[1][1] = toFixed(movieY * fromFixed(track[4]) * scaleY);
    // The movie scales the track's offset before adding its own: 100 at 0.5 plus 10 gives 60.
    matrix.matrix[2][0] = toFixed(movieX * fromFixed(track[6]) + fromFixed(m_movieMatrix.matrix[2][0]));
    matrix.matrix[2][1] = toFixed(movieY * fromFixed(track[7]) + fromFixed(m_movieMatrix.matrix[2][1]));
    // This element is 2.30 fixed point, unlike the others, so 0x40000000 is 1.0.
    matrix.matrix[2][2] = 0x40000000;
    return matrix;
}

} // namespace platform::movies::internal
