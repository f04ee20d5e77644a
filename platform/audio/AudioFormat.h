// The audio-format services: stream descriptions, channel layouts, and the
// property queries that expand a layout tag or a channel bitmap into
// explicit channel descriptions and count a layout's channels.
//
// Every struct is in host byte order. An AudioChannelLayout occupies 12 bytes
// of header and 20 bytes per channel description; its one-element array is
// the first of mNumberChannelDescriptions.
//
// AudioFormatGetProperty answers:
// - kAudioFormatProperty_ChannelLayoutForTag ('cmpl'): the specifier is a
//   4-byte layout tag; the answer is the layout with one description per
//   channel (tag kAudioChannelLayoutTag_UseChannelDescriptions, bitmap 0).
//   Known tags: mono, stereo, MPEG 3.0 A, 4.0 A, 5.0 A, 5.1 A,
//   and DiscreteInOrder with any count (labels Discrete_0 on).
// - kAudioFormatProperty_ChannelLayoutForBitmap ('cmpb'): the specifier is a
//   4-byte channel bitmap; set bit i gives a description of label i + 1, in
//   bit order.
// - kAudioFormatProperty_NumberOfChannelsForLayout ('nchm'): the specifier is
//   a layout of specifierSize bytes; the answer a 4-byte count: its
//   descriptions, the bits of its bitmap, or the low 16 bits of its tag.
// *ioPropertyDataSize gives the room at outPropertyData and receives the
// bytes written. Statuses: noErr; kAudioFormatUnsupportedPropertyError for
// another property; kAudioFormatBadSpecifierSizeError for a specifier of the
// wrong size (a layout shorter than its own descriptions included);
// kAudioFormatBadPropertySizeError when the answer does not fit;
// kAudioFormatUnknownFormatError for a tag without a table. A failed query
// writes nothing. Every call is thread-safe.
#pragma once

#include "platform/cf/CFBase.h"

typedef double Float64;
typedef float Float32;
typedef UInt32 AudioFormatPropertyID;
typedef UInt32 AudioChannelLayoutTag;
typedef UInt32 AudioChannelLabel;

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

struct AudioChannelDescription {
    AudioChannelLabel mChannelLabel;
    UInt32 mChannelFlags;
    Float32 mCoordinates[3];
};

struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;
    UInt32 mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1];
};

// The bytes of a layout's header, before its descriptions.
constexpr UInt32 kAudioChannelLayoutHeaderSize = 12;

enum : UInt32 {
    kAudioFormatLinearPCM = 0x6C70636D, // 'lpcm'
    kAudioFormatMPEG4AAC = 0x61616320,  // 'aac '
};

enum : UInt32 {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
};

// A tag's high 16 bits name the layout, its low 16 bits count the channels.
enum : AudioChannelLayoutTag {
    kAudioChannelLayoutTag_UseChannelDescriptions = 0,
    kAudioChannelLayoutTag_UseChannelBitmap = 1u << 16,
    kAudioChannelLayoutTag_Mono = 100u << 16 | 1,
    kAudioChannelLayoutTag_Stereo = 101u << 16 | 2,
    kAudioChannelLayoutTag_MPEG_3_0_A = 113u << 16 | 3,
    kAudioChannelLayoutTag_MPEG_4_0_A = 115u << 16 | 4,
    kAudioChannelLayoutTag_MPEG_5_0_A = 117u << 16 | 5,
    kAudioChannelLayoutTag_MPEG_5_1_A = 121u << 16 | 6,
    kAudioChannelLayoutTag_DiscreteInOrder = 147u << 16,
};

enum : AudioChannelLabel {
    kAudioChannelLabel_Unknown = 0xFFFFFFFF,
    kAudioChannelLabel_Left = 1,
    kAudioChannelLabel_Right = 2,
    kAudioChannelLabel_Center = 3,
    kAudioChannelLabel_LFEScreen = 4,
    kAudioChannelLabel_LeftSurround = 5,
    kAudioChannelLabel_RightSurround = 6,
    kAudioChannelLabel_CenterSurround = 9,
    kAudioChannelLabel_Mono = 42,
    kAudioChannelLabel_Discrete_0 = 1u << 16,
};

enum : AudioFormatPropertyID {
    kAudioFormatProperty_ChannelLayoutForTag = 0x636D706C,       // 'cmpl'
    kAudioFormatProperty_ChannelLayoutForBitmap = 0x636D7062,    // 'cmpb'
    kAudioFormatProperty_NumberOfChannelsForLayout = 0x6E63686D, // 'nchm'
};

enum : OSStatus {
    kAudioFormatUnsupportedPropertyError = 0x70726F70, // 'prop'
    kAudioFormatBadPropertySizeError = 0x2173697A,     // '!siz'
    kAudioFormatBadSpecifierSizeError = 0x21737063,    // '!spc'
    kAudioFormatUnknownFormatError = 0x21666D74,       // '!fmt'
};

OSStatus AudioFormatGetProperty(AudioFormatPropertyID propertyID, UInt32 specifierSize, const void *specifier,
                                UInt32 *ioPropertyDataSize, void *outPropertyData);
