// The movie toolkit's sound descriptions.
//
// A sound description lives in a memory handle: a header in host byte order
// (SoundDescription for versions 0 and 1, SoundDescriptionV2 for version 2),
// then its extension atoms byte for byte as movie files store them; descSize
// counts the header and the atoms. A channel layout is kept as a 'chan' atom
// (4 bytes of version and flags, then the layout's fields big-endian).
//
// KestoSoundDescriptionCreate makes a description of kind
// kKestoSoundDescriptionKind_Movie_LowestPossibleVersion from a linear-PCM
// stream description: version 0 for 8-bit unsigned samples ('raw ') and for
// 8-bit or big-endian 16-bit signed samples ('twos'), with one or two packed
// channels at a whole rate below 65536; otherwise version 2 'lpcm' carrying
// the stream description's rate, channels, bits, flags and packet figures. A
// layout given is stored with it; a magic cookie is refused. The caller
// disposes of the new handle. Statuses: noErr; paramErr for another kind,
// format or cookie, or a stream description without rate, channels or bits;
// memFullErr.
//
// Properties of class kKestoPropertyClass_SoundDescription:
// - kKestoSoundDescriptionPropertyID_AudioChannelLayout ('clay'): the stored
//   layout in host byte order (12 bytes and 20 per description);
//   kKestoPropertyNotSupportedErr when none is stored.
// - kKestoSoundDescriptionPropertyID_AudioStreamBasicDescription ('asbd'):
//   the stream description of the header: linear PCM for 'raw ' (unsigned),
//   'twos' (signed big-endian), 'sowt' (signed little-endian), 'in24' and
//   'in32' (signed big-endian), 'fl32' and 'fl64' (big-endian floats) in any
//   version, and version 2 'lpcm' by its flags; 'mp4a' reads as 'aac ' with
//   1024 frames a packet; any other format keeps its code, rate, channels
//   and bits. SetProperty stores a layout in place of the stored one.
// GetPropertyInfo gives a property's size; GetProperty copies it into room
// of at least that size (kKestoPropertyBadValueSizeErr otherwise) and sets
// *outPropSizeUsed when that is not null. An unknown class or property,
// or a handle too short for its header, answers kKestoPropertyNotSupportedErr
// (paramErr for a null argument). Every call is thread-safe for distinct
// descriptions.
#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/movies/MoviesErrors.h"
#include "platform/toolbox/MacMemory.h"

#include <cstddef>

typedef UInt32 UnsignedFixed;
typedef OSType KestoPropertyClass;
typedef OSType KestoPropertyID;
typedef OSType KestoPropertyValueType;
typedef OSType KestoSoundDescriptionKind;
typedef size_t ByteCount;

#pragma pack(push, 2)
struct SoundDescription {
    SInt32 descSize;
    OSType dataFormat;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
    SInt16 version;
    SInt16 revlevel;
    SInt32 vendor;
    SInt16 numChannels;
    SInt16 sampleSize;
    SInt16 compressionID;
    SInt16 packetSize;
    UnsignedFixed sampleRate;
};

struct SoundDescriptionV2 {
    SInt32 descSize;
    OSType dataFormat;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
    SInt16 version;
    SInt16 revlevel;
    SInt32 vendor;
    SInt16 always3;
    SInt16 always16;
    SInt16 alwaysMinus2;
    SInt16 always0;
    UInt32 always65536;
    UInt32 sizeOfStructOnly;
    Float64 audioSampleRate;
    UInt32 numAudioChannels;
    SInt32 always7F000000;
    UInt32 constBitsPerChannel;
    UInt32 formatSpecificFlags;
    UInt32 constBytesPerAudioPacket;
    UInt32 constLPCMFramesPerAudioPacket;
};
#pragma pack(pop)
// The sound converters' format record; its buffer pointer is full width.
struct SoundComponentData {
    SInt32 flags;
    OSType format;
    SInt16 numChannels;
    SInt16 sampleSize;
    UnsignedFixed sampleRate;
    SInt32 sampleCount;
    UInt8 *buffer;
    SInt32 reserved;
};

typedef SoundDescription *SoundDescriptionPtr;
typedef SoundDescriptionPtr *SoundDescriptionHandle;

enum : OSType {
    kKestoSoundDescriptionKind_Movie_LowestPossibleVersion = 0x6D766C6F,       // 'mvlo'
    kKestoPropertyClass_SoundDescription = 0x73646573,                         // 'sdes'
    kKestoSoundDescriptionPropertyID_AudioChannelLayout = 0x636C6179,          // 'clay'
    kKestoSoundDescriptionPropertyID_AudioStreamBasicDescription = 0x61736264, // 'asbd'
    kSoundFormatOffsetBinary = 0x72617720,                                     // 'raw '
    kSoundFormatTwos = 0x74776F73,                                             // 'twos'
    kSoundFormatSowt = 0x736F7774,                                             // 'sowt'
    kSoundFormatInt24 = 0x696E3234,                                            // 'in24'
    kSoundFormatInt32 = 0x696E3332,                                            // 'in32'
    kSoundFormatFloat32 = 0x666C3332,                                          // 'fl32'
    kSoundFormatFloat64 = 0x666C3634,                                          // 'fl64'
    kSoundFormatMPEG4Audio = 0x6D703461,                                       // 'mp4a'
};

// The display name of a sound format from our own table, as a count byte
// and the text: noErr, noCodecErr for a format it does not name, paramErr
// for a null name.
OSErr GetCompressionName(OSType compressionType, UInt8 *compressionName);

OSStatus KestoSoundDescriptionCreate(const AudioStreamBasicDescription *asbd, const AudioChannelLayout *layout,
                                     ByteCount layoutSize, const void *magicCookie, ByteCount magicCookieSize,
                                     KestoSoundDescriptionKind kind, SoundDescriptionHandle *outDescription);
OSStatus KestoSoundDescriptionGetPropertyInfo(SoundDescriptionHandle description, KestoPropertyClass propClass,
                                              KestoPropertyID propID, KestoPropertyValueType *outPropType,
                                              ByteCount *outPropValueSize, UInt32 *outPropertyFlags);
// Stores a layout (of at least its own descriptions' size) as the
// description's 'chan' atom, in place of any stored before.
OSStatus KestoSoundDescriptionSetProperty(SoundDescriptionHandle description, KestoPropertyClass propClass,
                                          KestoPropertyID propID, ByteCount propValueSize,
                                          const void *propValueAddress);
OSStatus KestoSoundDescriptionGetProperty(SoundDescriptionHandle description, KestoPropertyClass propClass,
                                          KestoPropertyID propID, ByteCount propValueSize, void *outPropValueAddress,
                                          ByteCount *outPropSizeUsed);
