/*
 * Keeps pixel worlds over memory the caller supplies and copies pixels between their maps through
 * the movie code's picture drawer. A world is made, set current or asked for its pixel map, and
 * that map is what the lock calls and CopyBits work on. The current world and the status of the
 * last copy are held per thread, so QDError has to be asked on the thread that copied.
 */
#include "platform/movies/QDOffscreen.h"

#include "platform/movies/Movies.h"
#include "platform/movies/internal/PixelDrawing.h"

#include <new>

// The handle given out for the map is the address of master, which points back at pixels in the
// same record. A copied or moved record would still point into the old one, so it stays where it
// was allocated.
struct GWorldRecord {
    PixMap pixels;
    PixMapPtr master;
};

namespace {

struct CurrentWorld {
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
};

thread_local CurrentWorld t_current;
thread_local OSErr t_drawingStatus = noErr;

SInt16 bitsPerPixel(OSType pixelFormat) {
    switch (pixelFormat) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return SInt16(pixelFormat);
    case 0x32767579: // '2vuy'
    case 0x79757673: // 'yuvs'
        return 16;
    default:
        return 0;
    }
}

} // namespace

OSErr NewGWorldFromPtr(GWorldPtr *offscreenGWorld, OSType pixelFormat, const Rect *boundsRect, CTabHandle /*cTable*/,
                       GDHandle /*aGDevice*/, GWorldFlags /*flags*/, Ptr newBuffer, long rowBytes) {
    if (offscreenGWorld == nullptr || boundsRect == nullptr || newBuffer == nullptr || rowBytes < 0 ||
        boundsRect->bottom <= boundsRect->top || boundsRect->right <= boundsRect->left) {
        return paramErr;
    }
    auto *world = new (std::nothrow) GWorldRecord{};
    if (world == nullptr) {
        return memFullErr;
    }
    world->pixels = PixMap{newBuffer, SInt32(rowBytes), *boundsRect, pixelFormat, bitsPerPixel(pixelFormat), 0, 0};
    world->master = &world->pixels;
    *offscreenGWorld = world;
    return noErr;
}

void DisposeGWorld(GWorldPtr offscreenGWorld) {
    // Null is ruled out first because the port is also null when none is set; without that test,
    // disposing of null would clear a device set on its own.
    if (offscreenGWorld != nullptr && t_current.port == offscreenGWorld) {
        t_current = CurrentWorld{};
    }
    delete offscreenGWorld;
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld) {
    return offscreenGWorld == nullptr ? nullptr : &offscreenGWorld->master;
}

void GetGWorld(CGrafPtr *port, GDHandle *gdh) {
    if (port != nullptr) {
        *port = t_current.port;
    }
    if (gdh != nullptr) {
        *gdh = t_current.device;
    }
}

void SetGWorld(CGrafPtr port, GDHandle gdh) { t_current = CurrentWorld{port, gdh}; }

Boolean LockPixels(PixMapHandle pm) {
    if (pm == nullptr || *pm == nullptr) {
        return false;
    }
    (*pm)->pixelsState |= pixelsLocked;
    return true;
}

void UnlockPixels(PixMapHandle pm) {
    if (pm != nullptr && *pm != nullptr) {
        (*pm)->pixelsState &= ~GWorldFlags(pixelsLocked);
    }
}

GWorldFlags GetPixelsState(PixMapHandle pm) { return pm == nullptr || *pm == nullptr ? 0 : (*pm)->pixelsState; }

void SetPixelsState(PixMapHandle pm, GWorldFlags state) {
    if (pm != nullptr && *pm != nullptr) {
        (*pm)->pixelsState = state;
    }
}

void CopyBits(const PixMap *srcBits, const PixMap *dstBits, const Rect *srcRect, const Rect *dstRect, SInt16 /*mode*/,
              RgnHandle maskRgn) {
    // A map without a pixel format is judged by its depth, so format 0 with a pixelSize of 32
    // passes as 32-bit ARGB.
    const auto format = [](const PixMap &pixels) {
        return pixels.pixelFormat != 0 ? pixels.pixelFormat : OSType(pixels.pixelSize);
    };
    if (srcBits == nullptr || dstBits == nullptr || srcRect == nullptr || dstRect == nullptr ||
        srcBits->baseAddr == nullptr || format(*srcBits) != 32 || format(*dstBits) != 32) {
        t_drawingStatus = paramErr;
        return;
    }
    // The source as a picture from (0, 0), and the rectangles moved along.
    const Rect &bounds = srcBits->bounds;
    platform::movies::internal::Picture picture;
    picture.format = AV_PIX_FMT_ARGB;
    picture.planes[0] = reinterpret_cast<const uint8_t *>(srcBits->baseAddr);
    picture.strides[0] = srcBits->rowBytes;
    picture.width = bounds.right - bounds.left;
    picture.height = bounds.bottom - bounds.top;
    // baseAddr holds the pixel at the bounds' top left, so with bounds starting at left 10 a
    // srcRect left of 15 becomes column 5. dstRect keeps the destination's own coordinates.
    const Rect source{SInt16(srcRect->top - bounds.top), SInt16(srcRect->left - bounds.left),
                      SInt16(srcRect->bottom - bounds.top), SInt16(srcRect->right - bounds.left)};
    MatrixRecord matrix{};
    RectMatrix(&matrix, &source, dstRect);
    thread_local platform::movies::internal::PictureDrawer drawer;
    t_drawingStatus =
        drawer.draw(picture, source, matrix, maskRgn, platform::movies::internal::nearestScaleFlags(), *dstBits);
}

OSErr QDError() { return t_drawingStatus; }
