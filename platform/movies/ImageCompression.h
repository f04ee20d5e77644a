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
#include "platform/movies/QDOffscreen.h"
#include "platform/toolbox/MacMemory.h"

#include <cstddef>
#include <cstdint>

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
// and the text) from our own table, and the built-in codec's figures. A
// decompressor's codec-info request fills one as well (ImageCodec.h).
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

// A transformation of the plane: x' = a x + c y + tx, y' = b x + d y + ty
// with a = matrix[0][0], b = matrix[0][1], c = matrix[1][0], d =
// matrix[1][1], tx = matrix[2][0], ty = matrix[2][1] in 16.16 fixed point;
// matrix[2][2] is 1.0 in 2.30. Drawing uses its scale and translation
// (a, d, tx, ty); a matrix with rotation or skew draws as its scale and
// translation alone.
struct MatrixRecord {
    Fixed matrix[3][3];
};
typedef MatrixRecord *MatrixRecordPtr;

typedef SInt32 ImageSequence;
typedef UInt32 CodecFlags;
typedef UInt32 CodecQ;
typedef ComponentRecord *DecompressorComponent;
typedef ComponentRecord *CompressorComponent;
typedef struct ICMCompletionProcRecord *ICMCompletionProcRecordPtr;
typedef SInt64 TimeValue64;

// Accuracy and quality: below codecHighQuality decoders scale bilinearly,
// from it on bicubically; compressors map 0 ... codecMaxQuality onto their
// encoder's scale.
enum : CodecQ {
    codecMinQuality = 0x000,
    codecLowQuality = 0x100,
    codecNormalQuality = 0x200,
    codecHighQuality = 0x300,
    codecMaxQuality = 0x3FF,
    codecLosslessQuality = 0x400,
};

enum : CodecFlags {
    // A frame is decoded (decoders keep their state) but not drawn.
    codecFlagNoScreenUpdate = 1u << 3,
};

// Any codec of the type: the newest registered first.
inline constexpr DecompressorComponent anyCodec = nullptr;
inline const DecompressorComponent bestSpeedCodec = reinterpret_cast<DecompressorComponent>(intptr_t(-1));

// A new image description (idSize 86, no extensions) of the pixel map's
// pixels: cType is the pixel map's format, where 32 and the other classic
// depths are 'raw ' at that depth and a four-character code stands for
// itself (depth 24, or 32 when it has alpha); width and height from its
// bounds, 72 dpi, one frame, the codec's name. paramErr for a null
// argument, memFullErr.
OSErr MakeImageDescriptionForPixMap(PixMapHandle pixmap, ImageDescriptionHandle *idh);

// Decompression sequences: frames of one description drawn into one port.
//
// DecompressSequenceBeginS opens the 'imdc' components registered for the
// description's cType (any manufacturer, the newest first, so a client's
// come before the built-ins; a given codec component is tried alone) and
// asks each in turn for its codec info and to pre-decompress; the first
// that answers noErr decodes the sequence's frames. Each frame is drawn
// at the part srcRect (null: the whole frame) of the frame, through matrix
// (null: identity) into the port, clipped to the port's bounds and to mask
// (port coordinates; the sequence keeps its own copy; null: none). data,
// dataSize, gdh, mode and flags are accepted and not needed. Statuses:
// noErr; paramErr for a null result or description, a port without
// pixels; noCodecErr when no component decodes the type into the port's
// format.
//
// DecompressSequenceFrameS hands one frame's bytes (rows of uncompressed
// pixels size / height bytes apart) to the decoder and draws the frame it
// gives back, unless inFlags holds codecFlagNoScreenUpdate. A frame without
// bytes (null data or size 0) asks the decoder for a frame it still holds.
// Statuses: noErr; codecNothingToBlitErr when the decoder gave no frame
// back (it wants more data first); the decoder's status (codecBadDataErr
// for bytes it cannot decode); paramErr for an unknown sequence.
// DecompressSequenceFrameWhen stamps the frame with frameTime->value (a
// display time) as well; CDSequenceGetFrameTime answers the stamp of the
// frame the last frame call gave back (-1 when it gave none or it had no
// stamp), so that a caller feeding frames in decoding order knows which
// one arrived. outFlags and asyncCompletionProc may be null; frames are
// always decoded before the call returns.
//
// CDSequenceFlush drops what the decoder holds (the next frame should be a
// key frame); CDSequenceEnd closes a sequence of either kind (paramErr for an unknown one). The
// setters change what the next frame draws. Sequences may be used from any
// thread, one thread at a time each.
struct ICMFrameTimeRecord {
    TimeValue64 value; // the frame's display time
    SInt32 scale;
    TimeValue64 duration;
};

OSErr DecompressSequenceBeginS(ImageSequence *seqID, ImageDescriptionHandle desc, Ptr data, long dataSize,
                               CGrafPtr port, GDHandle gdh, const Rect *srcRect, MatrixRecordPtr matrix, SInt16 mode,
                               RgnHandle mask, CodecFlags flags, CodecQ accuracy, DecompressorComponent codec);
OSErr DecompressSequenceFrameS(ImageSequence seqID, Ptr data, long dataSize, CodecFlags inFlags, CodecFlags *outFlags,
                               ICMCompletionProcRecordPtr asyncCompletionProc);
OSErr DecompressSequenceFrameWhen(ImageSequence seqID, Ptr data, long dataSize, CodecFlags inFlags,
                                  CodecFlags *outFlags, ICMCompletionProcRecordPtr asyncCompletionProc,
                                  const ICMFrameTimeRecord *frameTime);
OSErr CDSequenceGetFrameTime(ImageSequence seqID, TimeValue64 *frameTime);
OSErr CDSequenceFlush(ImageSequence seqID);
OSErr CDSequenceEnd(ImageSequence seqID);
OSErr SetDSequenceSrcRect(ImageSequence seqID, const Rect *srcRect);
OSErr SetDSequenceMatrix(ImageSequence seqID, MatrixRecordPtr matrix);
OSErr SetDSequenceAccuracy(ImageSequence seqID, CodecQ accuracy);
OSErr SetDSequenceMask(ImageSequence seqID, RgnHandle mask);

// Compression sequences: frames of one pixel map's rectangle compressed
// one after the other by the built-in compressors (internal/ImageEncoders.h
// names the types: 'yuv2', 'raw ', '2vuy', 'yuvs', 'v210', 'dvc ',
// 'jpeg').
//
// FindCodec finds the newest compressor and decompressor components of the
// type (either result may be null): noErr, or noCodecErr when neither is
// registered. GetMaxCompressionSize answers the most bytes one frame of
// srcRect (null: the bounds) can take at colorDepth (0: the codec's
// default) in *size. CompressSequenceBegin opens a sequence and writes the
// frames' description into desc (resized; a caller's handle); prev,
// prevRect, codec, temporalQuality, keyFrameRate, ctab and flags are
// accepted and not needed. CompressSequenceFrame compresses the
// rectangle of src into data: *dataSize holds the room at data on entry
// and the frame's size on return; a frame that needs more room answers codecSizeErr, writes
// nothing at data and still reports its size. The description's dataSize
// follows the last frame. Statuses: noErr; paramErr for a null argument,
// an empty rectangle or pixels the compressor cannot read; noCodecErr for
// a type no built-in compresses; codecErr when the encoder refuses the
// frame's size.
OSErr FindCodec(CodecType cType, CodecComponent specCodec, CompressorComponent *compressor,
                DecompressorComponent *decompressor);
OSErr GetMaxCompressionSize(PixMapHandle src, const Rect *srcRect, SInt16 colorDepth, CodecQ quality, CodecType cType,
                            CompressorComponent codec, long *size);
OSErr CompressSequenceBegin(ImageSequence *seqID, PixMapHandle src, PixMapHandle prev, const Rect *srcRect,
                            const Rect *prevRect, SInt16 colorDepth, CodecType cType, CompressorComponent codec,
                            CodecQ spatialQuality, CodecQ temporalQuality, long keyFrameRate, CTabHandle ctab,
                            CodecFlags flags, ImageDescriptionHandle desc);
OSErr CompressSequenceFrame(ImageSequence seqID, PixMapHandle src, const Rect *srcRect, CodecFlags flags, Ptr data,
                            long *dataSize, UInt8 *similarity, ICMCompletionProcRecordPtr asyncCompletionProc);
