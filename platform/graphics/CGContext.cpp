/*
 * Draws images into caller-owned ARGB memory under a transform of scale and offset.
 * CGContextDrawImage maps the rectangle to device pixels, flips it to top-down rows and has
 * planAxis work out each axis on its own. drawPlanned then scales just the needed crop of the
 * image into a temporary buffer and blends the visible part into the bitmap pixel by pixel. The
 * scaler is kept in the context between draws, so drawing changes the context as well as its
 * pixels.
 */
#include "platform/graphics/CGContext.h"

#include "platform/graphics/internal/Objects.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

using namespace platform::graphics::internal;

CGContext::~CGContext() {
    // The pixel memory is not freed here, since it belongs to the caller.
    sws_freeContext(scaler);
    releaseIfPresent(space);
}

namespace {

// Limit on each side of the scaled crop; at the limit on both sides the temporary buffer takes
// 32768 x 32768 x 4 bytes, or 4 GiB.
constexpr long kLargestScaled = 1L << 15;

// A span of whole pixels, [begin, end).
struct Span {
    long begin;
    long end;
    long length() const { return end - begin; }
};

// One axis of a draw: the device span the image covers (start and length in
// device pixels, top-down), the source pixels that reach the visible part,
// and the device pixels those source pixels scale to.
struct AxisPlan {
    Span source;
    // Can start below zero or end past the bitmap, because it covers whole source pixels; visible
    // stays within the bitmap.
    Span target;
    Span visible;
};

// The pixels whose centres fall in [start, start + length), within limit.
Span coveredPixels(double start, double length, long limit) {
    // Pixel i has its centre at i + 0.5, hence the half subtracted at both ends: start 1.2 and
    // length 2 give ceil(0.7) = 1 and ceil(2.7) = 3, so pixels 1 and 2.
    long first = std::max(0L, long(std::ceil(start - 0.5)));
    long last = std::min(limit, long(std::ceil(start + length - 0.5)));
    // A span wholly outside the bitmap becomes empty instead of getting a negative length.
    return Span{first, std::max(first, last)};
}

// With start -50, length 200, 100 source pixels and a limit of 100, visible is [0, 100), each
// source pixel spans 2 device pixels, source is [25, 75) and target is [0, 100). When nothing is
// visible all spans stay empty, which the caller detects by the source length.
AxisPlan planAxis(double start, double length, long sourceLength, long limit) {
    AxisPlan plan{};
    plan.visible = coveredPixels(start, length, limit);
    if (plan.visible.length() == 0) {
        return plan;
    }
    double perSource = length / double(sourceLength);
    // Rounding outwards keeps source pixels that are only partly visible.
    plan.source.begin = std::max(0L, long(std::floor((double(plan.visible.begin) - start) / perSource)));
    plan.source.end = std::min(sourceLength, long(std::ceil((double(plan.visible.end) - start) / perSource)));
    plan.target.begin = std::lround(start + double(plan.source.begin) * perSource);
    // At least one pixel long, so that the scaler is never asked for an empty output.
    plan.target.end = std::max(plan.target.begin + 1, std::lround(start + double(plan.source.end) * perSource));
    return plan;
}

// Adding 127 before dividing rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 =
// 100.
unsigned char scaleByAlpha(unsigned value, unsigned alpha) { return (unsigned char)((value * alpha + 127) / 255); }

// Source-over of one premultiplied or straight pixel onto a premultiplied one.
void blendPixel(const unsigned char *source, unsigned char *destination, CGImageAlphaInfo alpha) {
    unsigned sourceAlpha = alpha == kCGImageAlphaNoneSkipFirst ? 255 : source[0];
    if (sourceAlpha == 255) {
        destination[0] = 255;
        std::copy(source + 1, source + 4, destination + 1);
        return;
    }
    // Straight red 200 at alpha 128 over opaque red 100 becomes 100 + 50 = 150, and the alpha 128
    // + 127 = 255.
    unsigned keep = 255 - sourceAlpha;
    destination[0] = (unsigned char)(sourceAlpha + scaleByAlpha(destination[0], keep));
    for (int channel = 1; channel < 4; ++channel) {
        unsigned colour = alpha == kCGImageAlphaFirst ? scaleByAlpha(source[channel], sourceAlpha) : source[channel];
        // The clamp matters for a premultiplied source whose colour exceeds its alpha; the sum
        // could otherwise pass 255 and wrap.
        destination[channel] = (unsigned char)std::min(255u, colour + scaleByAlpha(destination[channel], keep));
    }
}

void drawPlanned(CGContext &context, const CGImage &image, const AxisPlan &columns, const AxisPlan &rows) {
    int sourceWidth = int(columns.source.length());
    int sourceHeight = int(rows.source.length());
    int targetWidth = int(columns.target.length());
    int targetHeight = int(rows.target.length());
    int flags = image.interpolate && context.antialias ? SWS_BILINEAR : SWS_POINT;
    // Reuses the previous scaler when sizes and flags match, else frees it and makes another. The
    // result must be stored back even when null, since the old pointer may no longer be valid.
    context.scaler = sws_getCachedContext(context.scaler, sourceWidth, sourceHeight, AV_PIX_FMT_ARGB, targetWidth,
                                          targetHeight, AV_PIX_FMT_ARGB, flags, nullptr, nullptr, nullptr);
    if (context.scaler == nullptr) {
        return;
    }
    std::vector<unsigned char> scaled(size_t(targetWidth) * size_t(targetHeight) * 4);
    // Points at the first pixel of the crop; the stride remains that of the whole image, so each
    // step still lands one image row down.
    const uint8_t *sourcePlanes[4] = {image.pixels() + size_t(rows.source.begin) * image.bytesPerRow +
                                      size_t(columns.source.begin) * 4};
    int sourceStrides[4] = {int(image.bytesPerRow)};
    uint8_t *targetPlanes[4] = {scaled.data()};
    int targetStrides[4] = {targetWidth * 4};
    sws_scale(context.scaler, sourcePlanes, sourceStrides, 0, sourceHeight, targetPlanes, targetStrides);

    // The buffer covers target, which can differ from visible at either end, so only their overlap
    // is blended.
    long firstRow = std::max(rows.visible.begin, rows.target.begin);
    long lastRow = std::min(rows.visible.end, rows.target.end);
    long firstColumn = std::max(columns.visible.begin, columns.target.begin);
    long lastColumn = std::min(columns.visible.end, columns.target.end);
    for (long row = firstRow; row < lastRow; ++row) {
        const unsigned char *from = scaled.data() + size_t(row - rows.target.begin) * size_t(targetWidth) * 4;
        unsigned char *to = context.data + size_t(row) * context.bytesPerRow;
        for (long column = firstColumn; column < lastColumn; ++column) {
            blendPixel(from + (column - columns.target.begin) * 4, to + column * 4, image.alpha);
        }
    }
}

} // namespace

CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef space, uint32_t bitmapInfo) {
    // Dividing the row size avoids overflow in width * 4: for width 10, 39 / 4 = 9 is refused and
    // 40 / 4 = 10 accepted.
    if (data == nullptr || space == nullptr || width == 0 || height == 0 || bitsPerComponent != 8 ||
        bitmapInfo != kCGImageAlphaPremultipliedFirst || bytesPerRow / 4 < width) {
        return nullptr;
    }
    return new CGContext(static_cast<unsigned char *>(data), width, height, bytesPerRow, space);
}

void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy) {
    if (context != nullptr) {
        context->scaleX *= sx;
        context->scaleY *= sy;
    }
}

void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty) {
    if (context != nullptr) {
        // The offset is in device pixels, so the current scale applies: after scaling by 2,
        // translating by 10 moves the origin by 20.
        context->offsetX += context->scaleX * tx;
        context->offsetY += context->scaleY * ty;
    }
}

void CGContextSetShouldAntialias(CGContextRef context, bool shouldAntialias) {
    if (context != nullptr) {
        context->antialias = shouldAntialias;
    }
}

void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
    if (context == nullptr || image == nullptr) {
        return;
    }
    double width = context->scaleX * rect.size.width;
    double height = context->scaleY * rect.size.height;
    // Written as negated comparisons so that NaN is refused too.
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    double left = context->scaleX * rect.origin.x + context->offsetX;
    double bottom = context->scaleY * rect.origin.y + context->offsetY;
    // Flips to rows counted from the top: in a bitmap 100 high, a rectangle with bottom 10 and
    // height 30 starts at row 60.
    double top = double(context->height) - (bottom + height);
    AxisPlan columns = planAxis(left, width, long(image->width), long(context->width));
    AxisPlan rows = planAxis(top, height, long(image->height), long(context->height));
    if (columns.source.length() == 0 || rows.source.length() == 0) {
        return;
    }
    // The scaled crop is held whole: a scale that makes it too large to
    // address draws nothing.
    if (columns.target.length() > kLargestScaled || rows.target.length() > kLargestScaled) {
        return;
    }
    drawPlanned(*context, *image, columns, rows);
}

CGContextRef CGContextRetain(CGContextRef context) { return retainIfPresent(context); }

void CGContextRelease(CGContextRef context) { releaseIfPresent(context); }
