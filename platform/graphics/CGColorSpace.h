// The 2-D graphics library's colour spaces: only device RGB, the space of
// every bitmap context and image the stand-in draws.
//
// CGColorSpaceCreateDeviceRGB returns a new reference the caller releases;
// CGColorSpaceRelease of null does nothing.
#pragma once

struct CGColorSpace;
typedef CGColorSpace *CGColorSpaceRef;

CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);
