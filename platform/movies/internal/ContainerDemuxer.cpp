#include "platform/movies/internal/ContainerDemuxer.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

namespace platform::movies::internal {

namespace {

constexpr int kBufferSize = 32 * 1024;
constexpr const char *kAllowedFormats = "avi,mpeg,mpegts,mpegvideo,dv,wav,aiff,mxf";

// A source whose handler could not tell its size says so with the largest
// size there is.
bool sizeIsKnown(const ByteSource &source) { return source.size() < uint64_t(std::numeric_limits<int64_t>::max()); }

// Containers that name other files (an MXF's external essence, say) are
// outside input too: nothing of theirs is opened.
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) { return AVERROR(EPERM); }

// Demuxers size some allocations by counts in the header they read (a WAV's
// INFO chunk of nearly 4 GiB, say), so a few bytes could make libav ask for
// gigabytes. No single allocation of libav may exceed this; the largest
// frames the toolkit decodes (8K, 16 bits a component) stay below it.
constexpr size_t kLargestLibavAllocation = size_t(512) << 20;

void capLibavAllocations() {
    static std::once_flag capped;
    std::call_once(capped, [] { av_max_alloc(kLargestLibavAllocation); });
}

} // namespace

ContainerDemuxer::ContainerDemuxer(std::shared_ptr<const ByteSource> source) : m_source(std::move(source)) {}

ContainerDemuxer::~ContainerDemuxer() {
    avformat_close_input(&m_context);
    if (m_io != nullptr) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
}

std::unique_ptr<ContainerDemuxer> ContainerDemuxer::open(std::shared_ptr<const ByteSource> source) {
    if (source == nullptr) {
        return nullptr;
    }
    capLibavAllocations();
    std::unique_ptr<ContainerDemuxer> demuxer(new ContainerDemuxer(std::move(source)));
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    if (buffer == nullptr) {
        return nullptr;
    }
    demuxer->m_io = avio_alloc_context(buffer, kBufferSize, 0, demuxer.get(), &readPacket, nullptr, &seek);
    if (demuxer->m_io == nullptr) {
        av_free(buffer);
        return nullptr;
    }
    AVFormatContext *context = avformat_alloc_context();
    if (context == nullptr) {
        return nullptr;
    }
    context->pb = demuxer->m_io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = &refuseNestedOpen;
    context->format_whitelist = av_strdup(kAllowedFormats);
    // On failure libavformat frees the context (but not our AVIOContext).
    if (context->format_whitelist == nullptr || avformat_open_input(&context, nullptr, nullptr, nullptr) < 0) {
        avformat_free_context(context);
        return nullptr;
    }
    demuxer->m_context = context;
    if (avformat_find_stream_info(context, nullptr) < 0) {
        return nullptr;
    }
    return demuxer;
}

int ContainerDemuxer::firstStream(int mediaType) const {
    for (unsigned index = 0; index < m_context->nb_streams; ++index) {
        if (m_context->streams[index]->codecpar->codec_type == mediaType) {
            return int(index);
        }
    }
    return -1;
}

const char *ContainerDemuxer::formatName() const { return m_context->iformat->name; }

int ContainerDemuxer::readPacket(void *opaque, uint8_t *into, int size) {
    auto *self = static_cast<ContainerDemuxer *>(opaque);
    const uint64_t end = self->m_source->size();
    if (self->m_position >= end || size <= 0) {
        return AVERROR_EOF;
    }
    const auto count = size_t(std::min<uint64_t>(uint64_t(size), end - self->m_position));
    // Nothing may unwind into libavformat.
    try {
        if (!self->m_source->read(self->m_position, into, count)) {
            return AVERROR(EIO);
        }
    } catch (...) {
        return AVERROR(EIO);
    }
    self->m_position += count;
    return int(count);
}

int64_t ContainerDemuxer::seek(void *opaque, int64_t offset, int whence) {
    auto *self = static_cast<ContainerDemuxer *>(opaque);
    const bool known = sizeIsKnown(*self->m_source);
    const auto size = int64_t(self->m_source->size());
    if ((whence & AVSEEK_SIZE) != 0) {
        return known ? size : AVERROR(ENOSYS);
    }
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = int64_t(self->m_position);
        break;
    case SEEK_END:
        if (!known) {
            return AVERROR(ENOSYS);
        }
        base = size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < -base || (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset)) {
        return AVERROR(EINVAL);
    }
    self->m_position = uint64_t(base + offset);
    return base + offset;
}

} // namespace platform::movies::internal
