// The movie toolkit's audio extraction: the mixed sound of a movie's
// enabled sound tracks as interleaved big-endian linear PCM, from any
// position.
//
// MovieAudioExtractionBegin takes the movie's enabled audible tracks as its
// sources (flags must be 0): its 'soun' tracks, and a muxed 'MPEG' track's
// first sound stream; a source whose format cannot be decoded answers
// noCodecErr, a damaged one invalidMedia. Each source plays its
// track's edits and is resampled to the output rate; its channels are
// mixed into the output's by label (platform/movies/internal/ChannelMix.h):
// a source's layout is its description's 'chan' extension, else the
// default for its channel count, and the output's is the 'clay' tag set
// (expanded), else the default for its count.
//
// Properties set (with the value's exact size; the time's first 12 bytes
// at least):
// - 'xaud' 'asbd': the output format: linear PCM, big-endian, signed
//   integers of 8 to 32 bits (a depth short of whole bytes sits high in its
//   (bits + 7) / 8 bytes) or floats of 32 or 64 bits, one frame per packet,
//   channels x bytes per frame; anything else answers paramErr. By default
//   the first source's rate and channels (else 44100 Hz stereo) as 32-bit
//   floats.
// - 'xaud' 'clay': an AudioChannelLayout whose tag names the output
//   channels; a tag of another count than the format's answers paramErr.
// - 'xmov' 'time': the current time, a TimeRecord whose value and scale
//   are read (its time base is not looked at); the next fill starts there,
//   sample-accurately.
// Unknown properties answer kKestoPropertyNotSupportedErr.
//
// MovieAudioExtractionFillBuffer delivers up to *ioNumFrames frames into
// the one buffer of ioData (as many as its byte size holds), clipped and
// rounded; it delivers short at the movie's end (its duration at the
// output rate, as the movie's duration with the rate as time scale counts
// it), then 0 with kMovieAudioExtractionComplete in *outFlags. A session is
// used by one thread at a time and must end before its movie is disposed
// of.
#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/movies/Movies.h"
#include "platform/movies/SoundDescription.h"

struct MovieAudioExtractionRecord;
typedef MovieAudioExtractionRecord *MovieAudioExtractionRef;

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void *mData;
};

struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};

enum : OSType {
    kKestoPropertyClass_MovieAudioExtraction_Audio = 0x78617564,                        // 'xaud'
    kKestoPropertyClass_MovieAudioExtraction_Movie = 0x786D6F76,                        // 'xmov'
    kKestoMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription = 0x61736264, // 'asbd'
    kKestoMovieAudioExtractionAudioPropertyID_AudioChannelLayout = 0x636C6179,          // 'clay'
    kKestoMovieAudioExtractionMoviePropertyID_CurrentTime = 0x74696D65,                 // 'time'
};

enum : UInt32 {
    kMovieAudioExtractionComplete = 1u << 0,
};

OSStatus MovieAudioExtractionBegin(Movie movie, UInt32 flags, MovieAudioExtractionRef *outSession);
OSStatus MovieAudioExtractionSetProperty(MovieAudioExtractionRef session, KestoPropertyClass propClass,
                                         KestoPropertyID propID, ByteCount propValueSize, const void *propValue);
OSStatus MovieAudioExtractionFillBuffer(MovieAudioExtractionRef session, UInt32 *ioNumFrames, AudioBufferList *ioData,
                                        UInt32 *outFlags);
OSStatus MovieAudioExtractionEnd(MovieAudioExtractionRef session);
