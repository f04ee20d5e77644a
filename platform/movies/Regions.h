// Rectangles and regions of the 2-D drawing calls.
//
// A region is a set of pixels kept as a list of rectangles in a canonical
// form (horizontal bands, top to bottom, each a sorted list of disjoint
// spans; equal neighbouring bands merged), so that two regions covering
// the same pixels hold the same list and EqualRgn compares them exactly.
// Coordinates are those of the port the region is used with. A region is
// made by NewRgn (empty; null when memory runs out) and disposed of by
// DisposeRgn; every call takes a null handle as an empty region and changes
// nothing through it.
#pragma once

#include "platform/cf/CFBase.h"

#include <vector>

struct Rect {
    SInt16 top;
    SInt16 left;
    SInt16 bottom;
    SInt16 right;
};

struct MacRegion {
    Rect rgnBBox;            // the smallest rectangle holding every pixel; all 0 when empty
    std::vector<Rect> rects; // the canonical bands, top to bottom, left to right
};
typedef MacRegion *RgnPtr;
typedef RgnPtr *RgnHandle;

RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
// Makes rgn the rectangle (empty when the rectangle is).
void RectRgn(RgnHandle rgn, const Rect *r);
void CopyRgn(RgnHandle srcRgn, RgnHandle dstRgn);
// dstRgn becomes the union of the two; it may be one of them.
void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
Boolean EqualRgn(RgnHandle rgnA, RgnHandle rgnB);
// The region's bounding box (all 0 when it is empty); nothing is written
// through a null bounds.
void GetRegionBounds(RgnHandle region, Rect *bounds);
