// tessik::CAudioChannelLayout: one channel layout of the audio-format
// services, owned in a byte buffer and held through a shared reference.
//
// m_layout points at the layout inside m_buffer, m_size counts its bytes.
// A layout made for n channels occupies n x 20 + 32 bytes (one description
// more than it needs), tag 0 (descriptions), n descriptions of unknown label,
// everything else zero. Made from a sound description, it is the
// description's stored layout, or, without one, a 32-byte stereo (two
// channels) or mono (any other count) tag layout. CreateFromLayoutTag and
// CreateWithDescriptionsFrom spell any layout out as channel descriptions.
//
// Errors: more than 65535 channels throw CParamException "too many channels
// for a layout: %u"; a null description CNullPointerException "Error:
// description is null!"; a channel count or tag layout the audio-format
// services refuse CParamException with their status as error and "error:
// AudioFormatGetProperty failed: %d".
#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/movies/SoundDescription.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CSharedObject.h"

#include <cstdint>

namespace tessik {

class CAudioChannelLayout : public CSharedObject {
  public:
    explicit CAudioChannelLayout(unsigned int count);
    explicit CAudioChannelLayout(SoundDescription **description);
    ~CAudioChannelLayout() override;

    // Each returns a new layout (count 0) for a reference to take.
    static CAudioChannelLayout *CreateFromLayoutTag(uint32_t tag);
    // Reads no more of layout than its own descriptions.
    static CAudioChannelLayout *CreateWithDescriptionsFrom(const AudioChannelLayout &layout);

    AudioChannelLayout *m_layout;
    CBufferRef m_buffer;
    uint32_t m_size;

  private:
    // Takes a zero-filled buffer of byteCount bytes, room for one description
    // more, and points m_layout at it.
    void allocate(uint32_t byteCount, uint32_t descriptionRoom);
};

} // namespace tessik
