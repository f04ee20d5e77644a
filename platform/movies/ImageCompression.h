// The movie toolkit's image descriptions and pixel-format registry.
//
// An image description lives in a memory handle: the ImageDescription header
// in host byte order, then its extension atoms byte for byte as movie files
// store them (big-endian size and type, then the payload); idSize counts the
// header and the atoms. AddImageDescriptionExtension appends the extension
// handle's bytes as one atom of the given type; GetImageDescriptionExtension
// copies the payload of the index-th (from 1) atom of a type into a new
// handle that the caller disposes of. Statuses: noErr; paramErr for a null
// or too-short description or a null argument; codecExtensionNotFoundErr;
// memFullErr.
//
// The pixel-format registry keeps, per format code, the ICMPixelFormatInfo
// last set (its size field gives how many bytes count, at most the struct's).
// ICMGetPixelFormatInfo copies the kept description into the caller's, up to
// the caller's size field; paramErr for a null description or an
// unregistered format. The registry is process-wide and thread-safe.
#pragma once

#include "platform/movies/MoviesErrors.h"
#include "platform/toolbox/MacMemory.h"

typedef SInt32 Fixed;
typedef OSType CodecType;

#pragma pack(push, 2)
struct ImageDescription {
    SInt32 idSize;
    CodecType cType;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
    SInt16 version;
    SInt16 revisionLevel;
    SInt32 vendor;
    UInt32 temporalQuality;
    UInt32 spatialQuality;
    SInt16 width;
    SInt16 height;
    Fixed hRes;
    Fixed vRes;
    SInt32 dataSize;
    SInt16 frameCount;
    UInt8 name[32];
    SInt16 depth;
    SInt16 clutID;
};
#pragma pack(pop)
typedef ImageDescription *ImageDescriptionPtr;
typedef ImageDescriptionPtr *ImageDescriptionHandle;

enum : UInt32 {
    kICMPixelFormatHasAlphaChannel = 1u << 7,
};

struct ICMPixelFormatInfo {
    SInt32 size; // bytes of the description that count, at most sizeof(ICMPixelFormatInfo)
    UInt32 formatFlags;
    SInt32 bitsPerPixel[14];
    Fixed defaultGammaLevel;
    UInt32 reserved[8];
};
typedef ICMPixelFormatInfo *ICMPixelFormatInfoPtr;

OSErr ICMSetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfoPtr info);
OSErr ICMGetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfoPtr info);

OSErr AddImageDescriptionExtension(ImageDescriptionHandle description, Handle extension, long idType);
OSErr GetImageDescriptionExtension(ImageDescriptionHandle description, Handle *extension, long idType, long index);
