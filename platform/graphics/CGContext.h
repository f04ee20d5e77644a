// The 2-D graphics library's bitmap contexts, as views of the caller's
// memory, and the drawing of images into them.
//
// CGBitmapContextCreate draws into width x height pixels at data, rows
// bytesPerRow apart (at least 4 x width), 8 bits per component, device RGB,
// kCGImageAlphaPremultipliedFirst (bytes alpha, red, green, blue). It gives
// null for a null buffer or colour space or any other layout; the memory is
// the caller's and must outlive the context.
//
// User space starts as device space: one unit per pixel, the origin at the
// lower left of the bottom row, y upwards (the first row in memory is the
// top). The current transform holds scaling and translation only:
// CGContextScaleCTM and CGContextTranslateCTM compose in user space, as the
// library does. CGContextDrawImage scales the whole image onto the rectangle
// mapped through the transform (the image's first row at the rectangle's
// top), through libswscale: bilinear when the image asks for interpolation
// and antialiasing is on (the default), else nearest neighbour. It blends
// premultiplied source-over; the parts outside the bitmap are clipped, and
// a rectangle that maps to no positive width or height, or whose visible
// part scales to more than 32768 pixels a side, draws nothing.
#pragma once

#include "platform/graphics/CGImage.h"

struct CGContext;
typedef CGContext *CGContextRef;

CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef space, uint32_t bitmapInfo);
void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy);
void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty);
void CGContextSetShouldAntialias(CGContextRef context, bool shouldAntialias);
void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image);
CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);
