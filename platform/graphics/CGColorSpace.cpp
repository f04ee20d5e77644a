/*
 * Makes a new colour space object for each create call and leaves retaining and releasing to
 * shared reference-counting helpers.
 */
#include "platform/graphics/CGColorSpace.h"

#include "platform/graphics/internal/Objects.h"

using namespace platform::graphics::internal;

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return new CGColorSpace; }

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) { return retainIfPresent(space); }

void CGColorSpaceRelease(CGColorSpaceRef space) { releaseIfPresent(space); }
