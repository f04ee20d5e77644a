// Offscreen graphics worlds over caller memory, the drawing targets of
// movies and render buffers, and the copy between their pixels.
//
// NewGWorldFromPtr records the pixels' address, row bytes, pixel format and
// bounds; it copies and draws nothing, and the caller's memory must outlive
// the world. Statuses: noErr; paramErr for a null result pointer, a null
// buffer, empty or inverted bounds, or row bytes below 0; memFullErr.
#pragma once

#include "platform/movies/MoviesErrors.h"
#include "platform/movies/Regions.h"
#include "platform/toolbox/MacMemory.h"

typedef SInt32 Fixed;

struct GWorldRecord;
typedef GWorldRecord *GWorldPtr;
typedef GWorldPtr CGrafPtr;
typedef GWorldPtr GrafPtr;
struct GDevice;
typedef GDevice **GDHandle;
struct ColorTable;
typedef ColorTable **CTabHandle;
typedef UInt32 GWorldFlags;

struct PixMap {
    Ptr baseAddr;
    SInt32 rowBytes;
    Rect bounds;
    OSType pixelFormat;
    SInt16 pixelSize;   // bits per pixel; 0 for a format the stand-in does not size
    Fixed gammaLevel;   // the gamma the pixels are asked to have; 0 when none
    UInt32 pixelsState; // pixelsLocked while locked
};
typedef PixMap *PixMapPtr;
typedef PixMapPtr *PixMapHandle;

OSErr NewGWorldFromPtr(GWorldPtr *offscreenGWorld, OSType pixelFormat, const Rect *boundsRect, CTabHandle cTable,
                       GDHandle aGDevice, GWorldFlags flags, Ptr newBuffer, long rowBytes);
void DisposeGWorld(GWorldPtr offscreenGWorld);
// The world's pixel map, owned by the world; null for a null world.
PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);

// The current graphics world and device, one pair per thread (null until
// set; disposing of the calling thread's current world clears it).
void GetGWorld(CGrafPtr *port, GDHandle *gdh);
void SetGWorld(CGrafPtr port, GDHandle gdh);

// Pixel locks. Pixels over caller memory never move, so a lock only marks
// the state: LockPixels sets pixelsLocked and answers true (false for a
// null map), UnlockPixels clears it, GetPixelsState answers the state
// (0 for a null map) and SetPixelsState puts one back.
enum : GWorldFlags {
    pixelsLocked = 1u << 7,
};
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
GWorldFlags GetPixelsState(PixMapHandle pm);
void SetPixelsState(PixMapHandle pm, GWorldFlags state);

// Copies srcRect of srcBits onto dstRect of dstBits, scaled (nearest
// pixel) and clipped to dstBits' bounds and to maskRgn (in dstBits'
// coordinates; null: no mask). Only 32-bit ARGB pixel maps are copied;
// every mode copies the source as it is. QDError answers noErr, paramErr
// for a null argument or another pixel format, memFullErr.
void CopyBits(const PixMap *srcBits, const PixMap *dstBits, const Rect *srcRect, const Rect *dstRect, SInt16 mode,
              RgnHandle maskRgn);
// The status of the calling thread's last CopyBits.
OSErr QDError();
