// Movies in the containers our atom reader does not read, imported into
// the movie model through libavformat (ContainerDemuxer.h), over the same
// byte source.
//
// AVI, DV, WAV, AIFF and MXF give a track per video or sound stream (other
// streams are left out). Samples point at the packets' own bytes in the
// container, found by a scan of every packet; a packet whose bytes are not
// stored whole in one place (DV sound, which lies spread over the frame's
// blocks) is kept in memory instead, up to 64 MiB a movie. Linear PCM has
// one sample per frame at the sound's rate. An MPEG program, transport or
// elementary stream is one muxed 'MPEG' track whose media handler reads the
// stream itself: its samples only cover the container's bytes, its
// duration is the container's, and its streams are reached through
// openMuxedStreams.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/movies/internal/ContainerDemuxer.h"
#include "platform/movies/internal/MovieModel.h"

#include <memory>

namespace platform::movies::internal {

// Fills an empty movie from the source: noErr; invalidMovie when the bytes
// are none of the containers or hold no video or sound; memFullErr.
OSErr importContainer(const std::shared_ptr<const ByteSource> &source, MovieRecord &movie);

// A new demuxer over a muxed 'MPEG' media's container, so a reader of one
// of its streams (an audio decoder takes firstStream(AVMEDIA_TYPE_AUDIO))
// has a read position of its own; null for any other media.
std::unique_ptr<ContainerDemuxer> openMuxedStreams(const MediaRecord &media);

} // namespace platform::movies::internal
