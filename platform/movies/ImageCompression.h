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

#include <cstddef>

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

enum : OSType {
    kICMImageDescriptionPropertyClass = 0x69647363,            // 'idsc'
    kICMImageDescriptionPropertyID_EncodedWidth = 0x656E6377,  // 'encw'
    kICMImageDescriptionPropertyID_EncodedHeight = 0x656E6368, // 'ench'
    kICMImageDescriptionPropertyID_FieldInfo = 0x6669656C,     // 'fiel'
};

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

struct ComponentRecord;
typedef ComponentRecord *CodecComponent;

// What GetCodecInfo tells of a codec type: its display name (a count byte
// and the text) from our own table, and the built-in codec's figures.
struct CodecInfo {
    UInt8 typeName[32];
    SInt16 version;
    SInt16 revisionLevel;
    SInt32 vendor;
    UInt32 decompressFlags;
    UInt32 compressFlags;
    UInt32 formatFlags;
};

enum : OSType {
    decompressorComponentType = 0x696D6463, // 'imdc'
    compressorComponentType = 0x696D636F,   // 'imco'
    codecInfoResourceType = 0x63706978,     // 'cpix': the pixel formats a codec decodes to
};

// The name of cType, or of the codec component's subtype when cType is 0:
// noErr, noCodecErr for a type our table does not name, paramErr for a null
// info. The built-in codecs (registered by EnterMovies) are one 'imdc' per
// type of the table that FFmpeg decodes and one 'imco' per type it encodes,
// with a 'cpix' resource (id 1) listing 32 and 24 for 'raw ', '2vuy' and
// 'yuvs' where the decoder gives Y'CbCr, 32 otherwise.
OSErr GetCodecInfo(CodecInfo *info, CodecType cType, CodecComponent codec);

OSErr ICMSetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfoPtr info);
OSErr ICMGetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfoPtr info);

// Properties of class kICMImageDescriptionPropertyClass ('idsc'):
// - kICMImageDescriptionPropertyID_EncodedWidth ('encw') and EncodedHeight
//   ('ench'), 4 bytes each: the encoded frame size of a 'tapt' extension's
//   'enof' atom (16.16 fixed point, whole pixels taken), else the
//   description's width and height.
// - kICMImageDescriptionPropertyID_FieldInfo ('fiel'), 2 bytes: the field
//   count and detail of the 'fiel' extension.
// The value is copied into room of exactly its size
// (kKestoPropertyBadValueSizeErr otherwise) and *propertySizeUsed, when
// given, set. kKestoPropertyNotSupportedErr for another class or property,
// or a 'fiel' that is not there; paramErr for a null argument or a
// description too short for its header.
OSStatus ICMImageDescriptionGetProperty(ImageDescriptionHandle description, OSType propClass, OSType propID,
                                        size_t propValueSize, void *propValueAddress, size_t *propertySizeUsed);
OSErr AddImageDescriptionExtension(ImageDescriptionHandle description, Handle extension, long idType);
OSErr GetImageDescriptionExtension(ImageDescriptionHandle description, Handle *extension, long idType, long index);
