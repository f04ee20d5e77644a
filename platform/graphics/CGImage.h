// The 2-D graphics library's images over a data provider's bytes.
//
// The stand-in knows one layout: 8 bits per component, 32 bits per pixel,
// device RGB, bytes alpha (or an ignored byte), red, green, blue in memory
// order, the first row on top. bitmapInfo is kCGImageAlphaFirst (alpha not
// premultiplied), kCGImageAlphaPremultipliedFirst or
// kCGImageAlphaNoneSkipFirst (the first byte ignored, the image opaque).
// CGImageCreate gives null for any other layout, a null provider or colour
// space, a decode array, a zero size, bytesPerRow below 4 x width, or a
// provider too short for height rows. The image retains its provider and
// colour space and borrows the provider's memory; it is never copied.
// shouldInterpolate asks for bilinear scaling when the image is drawn
// (nearest neighbour otherwise).
#pragma once

#include "platform/graphics/CGColorSpace.h"
#include "platform/graphics/CGDataProvider.h"
#include "platform/graphics/CGGeometry.h"

#include <cstdint>

typedef uint32_t CGBitmapInfo;

enum CGImageAlphaInfo : uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
};

enum CGColorRenderingIntent : int32_t {
    kCGRenderingIntentDefault = 0,
};

struct CGImage;
typedef CGImage *CGImageRef;

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         CGColorSpaceRef space, CGBitmapInfo bitmapInfo, CGDataProviderRef provider,
                         const CGFloat *decode, bool shouldInterpolate, CGColorRenderingIntent intent);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);
