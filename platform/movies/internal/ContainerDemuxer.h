// libavformat's demuxer for the containers our atom reader does not read
// (AVI, MPEG program, transport and elementary streams, DV, WAV, AIFF,
// MXF), fed from a movie's byte source through an AVIOContext: a local file
// and a registered data handler are read alike, and libavformat opens no
// file or URL of its own (every nested open is refused).
//
// Only those demuxers are allowed to probe the bytes, which are outside
// input. Each demuxer keeps its own read position, so two readers of one
// movie (the import scan, an audio decoder) never disturb each other.
#pragma once

#include "platform/movies/internal/ByteSource.h"

#include <memory>

struct AVFormatContext;
struct AVIOContext;

namespace platform::movies::internal {

class ContainerDemuxer {
  public:
    // A demuxer with its streams found; null when the bytes are none of the
    // allowed containers or cannot be read.
    static std::unique_ptr<ContainerDemuxer> open(std::shared_ptr<const ByteSource> source);
    ContainerDemuxer(const ContainerDemuxer &) = delete;
    ContainerDemuxer &operator=(const ContainerDemuxer &) = delete;
    ~ContainerDemuxer();

    AVFormatContext *context() const { return m_context; }
    // The index of the first stream of the type (an AVMediaType); -1 for none.
    int firstStream(int mediaType) const;
    // libavformat's name of the container ("avi", "mpeg", "wav"...).
    const char *formatName() const;

  private:
    explicit ContainerDemuxer(std::shared_ptr<const ByteSource> source);

    std::shared_ptr<const ByteSource> m_source;
    uint64_t m_position = 0;
    AVIOContext *m_io = nullptr;
    AVFormatContext *m_context = nullptr;

    static int readPacket(void *opaque, uint8_t *into, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);
};

} // namespace platform::movies::internal
