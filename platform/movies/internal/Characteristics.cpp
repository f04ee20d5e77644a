/*
 * Answers whether a media has one given characteristic by switching on its media type; text,
 * subtitles and closed captions count as visual, and an unlisted type has none.
 */
#include "platform/movies/internal/Characteristics.h"

#include "platform/movies/MediaHandlers.h"
#include "platform/movies/internal/MovieModel.h"

namespace platform::movies::internal {

namespace {

constexpr OSType kSubtitleMediaType = 0x7362746C;      // 'sbtl'
constexpr OSType kClosedCaptionMediaType = 0x636C6370; // 'clcp'

} // namespace

bool mediaHasCharacteristic(const MediaRecord &media, OSType characteristic) {
    switch (media.mediaType) {
    case VideoMediaType:
    case TextMediaType:
    case kSubtitleMediaType:
    case kClosedCaptionMediaType:
        return characteristic == VisualMediaCharacteristic;
    case SoundMediaType:
        return characteristic == AudioMediaCharacteristic;
    case MPEGMediaType:
        // A muxed stream can match several characteristics: with both flags set the visual, audio
        // and MPEG queries all hold, with neither just the MPEG one does.
        return characteristic == MPEGMediaCharacteristic ||
               (characteristic == VisualMediaCharacteristic && media.muxed.video) ||
               (characteristic == AudioMediaCharacteristic && media.muxed.sound);
    default:
        return false;
    }
}

} // namespace platform::movies::internal
