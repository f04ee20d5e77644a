// The 2-D drawing toolbox's points and regions, as far as window dragging
// needs them (rectangles are in platform/movies/QDOffscreen.h).
//
// A region is kept as its bounding box only; GetRegionBounds answers it
// (null arguments are ignored).
#pragma once

#include "platform/movies/QDOffscreen.h"

struct Point {
    SInt16 v;
    SInt16 h;
};

struct MacRegion {
    UInt16 rgnSize;
    Rect rgnBBox;
};
typedef MacRegion *RgnPtr;
typedef RgnPtr *RgnHandle;

void GetRegionBounds(RgnHandle region, Rect *bounds);
