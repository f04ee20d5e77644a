/*
 * Copies the region's stored box out, reading through both pointer levels.
 */
#include "platform/toolbox/Quickdraw.h"

void GetRegionBounds(RgnHandle region, Rect *bounds) {
    if (region != nullptr && *region != nullptr && bounds != nullptr) {
        *bounds = (*region)->rgnBBox;
    }
}
