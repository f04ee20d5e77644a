/*
 * Scales decoded pictures with libswscale and draws them into a pixel map, placed by a matrix and
 * clipped by a region. PictureDrawer::draw works out the source, target and visible boxes, has
 * prepare() set up the scaler, and then scales either straight into the destination or into a
 * scratch buffer from which the visible spans are copied. The scaler and the scratch buffer are
 * kept between draws. The free functions choose the pixel format, colour space and scaling flags.
 */
#include "platform/movies/internal/PixelDrawing.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/internal/DescriptionAtoms.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::movies::internal {

namespace {

// The longest side a transformed picture may have; draw() refuses larger ones before it sizes the
// scratch buffer.
constexpr int kLargestSide = 16384;
constexpr OSType kColourAtom = FourCC("colr");

// A rectangle in plain ints, so that transformed edges may pass 16 bits.
struct Box {
    // Right and bottom are exclusive, and edges may cross; such a box counts as empty.
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return width() <= 0 || height() <= 0; }
    bool operator==(const Box &) const = default;
};

Box boxOf(const Rect &r) { return Box{r.top, r.left, r.bottom, r.right}; }

// Boxes that do not meet give a negative width or height, which empty() catches.
Box intersection(const Box &a, const Box &b) {
    return Box{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
               std::min(a.right, b.right)};
}

// Fixed has 16 fraction bits: 0x18000 is 1.5.
double fromFixed(Fixed value) { return double(value) / 65536.0; }

// Where the box lands under the matrix's scale and translation.
Box transformed(const Box &r, const MatrixRecord &m) {
    const double sx = fromFixed(m.matrix[0][0]);
    const double sy = fromFixed(m.matrix[1][1]);
    const double tx = fromFixed(m.matrix[2][0]);
    const double ty = fromFixed(m.matrix[2][1]);
    // The clamp keeps each edge, and the difference of two edges, within an int. Edges are rounded
    // one by one, so boxes that share an edge still meet after scaling: a left edge of 10 at scale
    // 1.5 and offset 3 lands on 18 for both.
    const auto edge = [](double value) { return int(std::lround(std::clamp(value, -1e8, 1e8))); };
    return Box{edge(r.top * sy + ty), edge(r.left * sx + tx), edge(r.bottom * sy + ty), edge(r.right * sx + tx)};
}

// Formats whose range libswscale wants told apart from the format.
AVPixelFormat withoutFullRangeAlias(AVPixelFormat format, bool &fullRange) {
    // fullRange is only ever raised here, so a range already known to be full stays so for other
    // formats.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        fullRange = true;
        return AV_PIX_FMT_YUV440P;
    default:
        return format;
    }
}

bool isRGB(const AVPixFmtDescriptor *desc) { return (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0; }

// The planes moved to pixel (x, y); x and y lie on the chroma grid.
template <class Byte>
void movePlanes(const AVPixFmtDescriptor *desc, Byte *const in[4], const int strides[4], int x, int y, Byte *out[4]) {
    for (int plane = 0; plane < 4; ++plane) {
        out[plane] = in[plane];
        if (in[plane] == nullptr) {
            continue;
        }
        int component = 0;
        // Finds the first component stored in this plane, whose step is the distance in bytes
        // between its samples. A plane without components, such as a palette, keeps its pointer.
        while (component < desc->nb_components && desc->comp[component].plane != plane) {
            ++component;
        }
        if (component == desc->nb_components) {
            continue;
        }
        // Outside RGB, components 1 and 2 are chroma and may be subsampled. In NV12, x = 6 moves
        // the second plane by 3 samples of step 2, which is 6 bytes.
        const bool chroma = !isRGB(desc) && (component == 1 || component == 2);
        const int px = chroma ? x >> desc->log2_chroma_w : x;
        const int py = chroma ? y >> desc->log2_chroma_h : y;
        out[plane] += ptrdiff_t(py) * strides[plane] + ptrdiff_t(px) * desc->comp[component].step;
    }
}

// The mask's spans on row y within [left, right), or that whole span.
template <class Visit> void spansOnRow(RgnHandle mask, int y, int left, int right, Visit visit) {
    if (mask == nullptr || *mask == nullptr) {
        visit(left, right);
        return;
    }
    for (const Rect &r : (*mask)->rects) {
        // The rectangles are ordered by their top edge, so none after this one can reach row y.
        if (r.top > y) {
            break;
        }
        if (r.bottom > y) {
            const int from = std::max<int>(left, r.left);
            const int to = std::min<int>(right, r.right);
            if (from < to) {
                visit(from, to);
            }
        }
    }
}

} // namespace

// Plain numbers are pixel depths and the others are four-character codes. AV_PIX_FMT_NONE makes
// draw() answer paramErr.
AVPixelFormat drawableFormat(OSType pixelFormat) {
    switch (pixelFormat) {
    case 32:
        return AV_PIX_FMT_ARGB;
    case 24:
        return AV_PIX_FMT_RGB24;
    case FourCC("2vuy"):
        return AV_PIX_FMT_UYVY422;
    case FourCC("yuvs"):
        return AV_PIX_FMT_YUYV422;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// A guess from the size: 480 rows count as standard definition, 1080 as high definition.
int colorspaceForRows(int rows) { return rows < 720 ? SWS_CS_ITU601 : SWS_CS_ITU709; }

int colorspaceOf(ImageDescriptionHandle description) {
    const auto handle = reinterpret_cast<Handle>(description);
    // The size is checked before the handle is read; an empty description counts as 0 rows and
    // falls back to ITU-R 601.
    const int rows = descriptionSize(handle, sizeof(ImageDescription)) == 0 ? 0 : (*description)->height;
    const unsigned char *colour = nullptr;
    size_t size = 0;
    // The matrix index lies in bytes 8 and 9, big-endian, hence the minimum of 10 bytes. An index
    // not listed below falls back to the choice by rows.
    if (findAtom(handle, sizeof(ImageDescription), kColourAtom, 1, &colour, &size) && size >= 10) {
        switch ((colour[8] << 8) | colour[9]) {
        case 1:
            return SWS_CS_ITU709;
        case 5:
        case 6:
            return SWS_CS_ITU601;
        case 7:
            return SWS_CS_SMPTE240M;
        case 9:
            return SWS_CS_BT2020;
        default:
            break;
        }
    }
    return colorspaceForRows(rows);
}

int scaleFlagsFor(CodecQ accuracy) {
    return (accuracy < codecHighQuality ? SWS_BILINEAR : SWS_BICUBIC) | SWS_FULL_CHR_H_INT;
}
int nearestScaleFlags() { return SWS_POINT; }

MatrixRecord identityMatrix() {
    MatrixRecord identity{};
    identity.matrix[0][0] = 1 << 16;
    identity.matrix[1][1] = 1 << 16;
    // The last column of a QuickTime matrix has 30 fraction bits where the others have 16, so 1 <<
    // 30 is also 1.0.
    identity.matrix[2][2] = 1 << 30;
    return identity;
}

PictureDrawer::~PictureDrawer() { sws_freeContext(m_scaler); }

// Readies m_scaler for the given sizes and formats, reusing it while these stay the same. width
// and height are those of the scaled picture, while destRows is the height of the whole
// destination and only helps to choose coefficients.
bool PictureDrawer::prepare(const Picture &picture, int width, int height, AVPixelFormat destFormat, int scaleFlags,
                            int destRows) {
    bool fullRange = picture.fullRange;
    const AVPixelFormat sourceFormat = withoutFullRangeAlias(picture.format, fullRange);
    // This call may free the context it is given, so the old m_scaler must not be used afterwards.
    // On failure it is gone, and the member is cleared to keep the destructor from freeing it
    // again.
    SwsContext *scaler = sws_getCachedContext(m_scaler, picture.width, picture.height, sourceFormat, width, height,
                                              destFormat, scaleFlags, nullptr, nullptr, nullptr);
    if (scaler == nullptr) {
        m_scaler = nullptr;
        return false;
    }
    const bool sourceRGB = isRGB(av_pix_fmt_desc_get(sourceFormat));
    const bool destRGB = isRGB(av_pix_fmt_desc_get(destFormat));
    // Y'CbCr stays in its own coefficients; RGB becomes Y'CbCr by the rows.
    const int sourceSpace = sourceRGB ? SWS_CS_DEFAULT : picture.colorspace;
    const int destSpace = sourceRGB ? colorspaceForRows(destRows) : picture.colorspace;
    // Source coefficients, source range, destination coefficients and destination range, where 1
    // means full range. RGB always counts as full.
    const int key[4] = {sourceSpace, sourceRGB || fullRange ? 1 : 0, destSpace, destRGB ? 1 : 0};
    if (scaler != m_scaler || !std::equal(key, key + 4, m_colorKey)) {
        // Brightness stays at 0, and contrast and saturation at 1.0 with 16 fraction bits.
        sws_setColorspaceDetails(scaler, sws_getCoefficients(key[0]), key[1], sws_getCoefficients(key[2]), key[3], 0,
                                 1 << 16, 1 << 16);
        std::copy(key, key + 4, m_colorKey);
    }
    m_scaler = scaler;
    return true;
}

OSErr PictureDrawer::draw(const Picture &picture, const Rect &srcRect, const MatrixRecord &matrix, RgnHandle mask,
                          int scaleFlags, const PixMap &destination) {
    // A pixel map without a format code is known by its depth, so a 32-bit one is taken as code
    // 32.
    const OSType destCode = destination.pixelFormat != 0 ? destination.pixelFormat : OSType(destination.pixelSize);
    const AVPixelFormat destFormat = drawableFormat(destCode);
    const AVPixFmtDescriptor *sourceDesc = av_pix_fmt_desc_get(picture.format);
    if (destFormat == AV_PIX_FMT_NONE || sourceDesc == nullptr || destination.baseAddr == nullptr) {
        return paramErr;
    }
    // The requested rectangle is first cut to the picture, so the scaler never reads outside its
    // planes.
    const Box source = intersection(boxOf(srcRect), Box{0, 0, picture.height, picture.width});
    const Box wanted = source.empty() ? Box{} : transformed(source, matrix);
    if (wanted.empty()) {
        return noErr;
    }
    if (wanted.width() > kLargestSide || wanted.height() > kLargestSide) {
        return paramErr;
    }
    const Box bounds = boxOf(destination.bounds);
    const Box visible = intersection(wanted, bounds);
    if (visible.empty()) {
        return noErr;
    }
    // The crop starts on the source's chroma grid; what it adds on the
    // left and top is scaled along and not copied out.
    Box crop = source;
    // Rounds down to a multiple of the chroma block: with 4:2:0 a left edge of 5 becomes 4. At
    // scale 2 the scaled picture then starts at 8 while the wanted part starts at 10.
    crop.left &= ~((1 << sourceDesc->log2_chroma_w) - 1);
    crop.top &= ~((1 << sourceDesc->log2_chroma_h) - 1);
    const Box scaled = transformed(crop, matrix);
    Picture cropped = picture;
    movePlanes(sourceDesc, picture.planes, picture.strides, crop.left, crop.top, cropped.planes);
    cropped.width = crop.width();
    cropped.height = crop.height();
    if (scaled.empty() || !prepare(cropped, scaled.width(), scaled.height(), destFormat, scaleFlags, bounds.height())) {
        return paramErr;
    }
    const AVPixFmtDescriptor *destDesc = av_pix_fmt_desc_get(destFormat);
    const int pixelBytes = av_get_padded_bits_per_pixel(destDesc) / 8;
    // The number of pixels that share chroma in the destination: 2 for the packed 4:2:2 formats, 1
    // for RGB.
    const int grid = 1 << destDesc->log2_chroma_w;
    uint8_t *const destBase = reinterpret_cast<uint8_t *>(destination.baseAddr);
    const auto destAt = [&](int y, int x) {
        return destBase + ptrdiff_t(y - bounds.top) * destination.rowBytes + ptrdiff_t(x - bounds.left) * pixelBytes;
    };
    // Scaling straight into the destination writes the whole scaled box, so it is taken only when
    // nothing is masked, clipped or added by the crop, and when the box starts and ends on whole
    // chroma groups.
    const bool direct = (mask == nullptr || *mask == nullptr) && scaled == wanted && visible == wanted &&
                        (wanted.left - bounds.left) % grid == 0 && wanted.width() % grid == 0;
    if (direct) {
        uint8_t *planes[4] = {destAt(wanted.top, wanted.left)};
        int strides[4] = {destination.rowBytes};
        sws_scale(m_scaler, cropped.planes, cropped.strides, 0, cropped.height, planes, strides);
        return noErr;
    }
    // Rows are padded to a multiple of 32 bytes: 5 pixels of 3 bytes take 15 and get 32.
    const int scratchRowBytes = (scaled.width() * pixelBytes + 31) & ~31;
    const size_t scratchSize = size_t(scratchRowBytes) * size_t(scaled.height());
    // The buffer only grows, so later draws of the same size or smaller reuse it.
    if (m_scratch.size() < scratchSize) {
        try {
            m_scratch.resize(scratchSize);
        } catch (const std::bad_alloc &) {
            return memFullErr;
        }
    }
    uint8_t *planes[4] = {m_scratch.data()};
    int strides[4] = {scratchRowBytes};
    sws_scale(m_scaler, cropped.planes, cropped.strides, 0, cropped.height, planes, strides);
    // Spans widen to whole chroma groups of the destination where they can.
    const int lowest = std::max(bounds.left, scaled.left);
    const int highest = std::min(bounds.right, scaled.right);
    for (int y = visible.top; y < visible.bottom; ++y) {
        const uint8_t *row = m_scratch.data() + ptrdiff_t(y - scaled.top) * scratchRowBytes;
        spansOnRow(mask, y, visible.left, visible.right, [&](int from, int to) {
            // Two pixels of packed 4:2:2 share one pair of chroma bytes, and copying half a group
            // would mix old and new chroma. With groups of 2 counted from 0, the span 5 to 8
            // becomes 4 to 8.
            from = std::max(lowest, bounds.left + (from - bounds.left) / grid * grid);
            to = std::min(highest, bounds.left + (to - bounds.left + grid - 1) / grid * grid);
            std::memcpy(destAt(y, from), row + ptrdiff_t(from - scaled.left) * pixelBytes,
                        size_t(to - from) * size_t(pixelBytes));
        });
    }
    return noErr;
}

} // namespace platform::movies::internal
