/*
 * Checks an image's layout and its provider's length once, at creation, so that code reading the
 * pixels can rely on both. The size calls answer 0 for a null image.
 */
#include "platform/graphics/CGImage.h"

#include "platform/graphics/internal/Objects.h"

using namespace platform::graphics::internal;

namespace {

bool isKnownAlpha(CGBitmapInfo bitmapInfo) {
    return bitmapInfo == kCGImageAlphaFirst || bitmapInfo == kCGImageAlphaPremultipliedFirst ||
           bitmapInfo == kCGImageAlphaNoneSkipFirst;
}

} // namespace

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         CGColorSpaceRef space, CGBitmapInfo bitmapInfo, CGDataProviderRef provider,
                         const CGFloat *decode, bool shouldInterpolate, CGColorRenderingIntent) {
    // Dividing bytesPerRow, rather than multiplying width, cannot overflow, and passing this test
    // means 4 * width below cannot either.
    if (width == 0 || height == 0 || bitsPerComponent != 8 || bitsPerPixel != 32 || !isKnownAlpha(bitmapInfo) ||
        space == nullptr || provider == nullptr || decode != nullptr || bytesPerRow / 4 < width) {
        return nullptr;
    }
    // The last row needs only its pixels, not a whole stride.
    if (provider->size < 4 * width || (provider->size - 4 * width) / bytesPerRow < height - 1) {
        // With width 10, height 3 and bytesPerRow 48, 136 bytes are enough: (136 - 40) / 48 is 2,
        // the rows before the last. With 135 it is 1, and the image is refused.
        return nullptr;
    }
    return new CGImage(width, height, bytesPerRow, CGImageAlphaInfo(bitmapInfo), space, provider, shouldInterpolate);
}

size_t CGImageGetWidth(CGImageRef image) { return image == nullptr ? 0 : image->width; }

size_t CGImageGetHeight(CGImageRef image) { return image == nullptr ? 0 : image->height; }

CGImageRef CGImageRetain(CGImageRef image) { return retainIfPresent(image); }

void CGImageRelease(CGImageRef image) { releaseIfPresent(image); }
