/*
 * Holds a PCM format as plain fields and converts it to and from text, a stream description and a
 * sound description. Valid values enter through the five-value constructor, which set and the text
 * constructor also use, so the sample-size check and the default layout sit in one place. The
 * channel count and the layout tag are kept in step by setDefaultLayout, which derives the tag
 * from the count, and setChannelLayout, which does the reverse.
 */
#include "tessik/audio/CAudioSampleInfo.h"

#include "platform/audio/internal/DefaultLayout.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/FieldScanner.h"
#include "tessik/base/internal/SystemError.h"

namespace tessik {

CAudioSampleInfo::CAudioSampleInfo()
    : m_sampleRate(0.0), m_channels(0), m_bitsPerChannel(0), m_integerRate(0), m_isFloat(false), m_layoutTag(0),
      m_valid(false) {}

CAudioSampleInfo::CAudioSampleInfo(double sampleRate, int channels, int bitsPerChannel, unsigned int integerRate,
                                   bool isFloat)
    : m_sampleRate(sampleRate), m_channels(channels), m_bitsPerChannel(bitsPerChannel), m_integerRate(integerRate),
      m_isFloat(isFloat), m_layoutTag(0), m_valid(false) {
    // Checked while m_valid is still false; in set the throw comes before the assignment, so the
    // old field values remain.
    if (isFloat && bitsPerChannel < 32) {
        internal::throwFailure<CParamException>(kinds::kParam, "float samples need 32 or more bits, got %d",
                                                bitsPerChannel);
    }
    m_valid = true;
    setDefaultLayout();
}

// Starts as the invalid default and reads fields in the order toString writes them. For example,
// "44100.000000 2 16 44100 N 6619138" is 16-bit integer stereo at 44100, its tag being 0x00650002.
CAudioSampleInfo::CAudioSampleInfo(const CStringRef &text) : CAudioSampleInfo() {
    internal::FieldScanner scanner(text->getCharPtr());
    double rate = 0.0;
    int channels = 0;
    int bits = 0;
    int integerRate = 0;
    if (!scanner.readDouble(rate) || !scanner.readInt(channels) || !scanner.readInt(bits) ||
        !scanner.readInt(integerRate)) {
        return;
    }
    set(rate, channels, bits, unsigned(integerRate), false);
    char floatFlag = 0;
    if (!scanner.readChar(floatFlag)) {
        return;
    }
    // Any character but a capital Y means integer samples.
    m_isFloat = floatFlag == 'Y';
    int tag = 0;
    if (scanner.readInt(tag)) {
        // Replaces only the tag, leaving the channel count read earlier as it is, unlike
        // setChannelLayout.
        m_layoutTag = uint32_t(tag);
    }
}

void CAudioSampleInfo::set(double sampleRate, int channels, int bitsPerChannel, unsigned int integerRate,
                           bool isFloat) {
    // Cleared first, so that a throw from the constructor leaves the info marked not valid.
    m_valid = false;
    *this = CAudioSampleInfo(sampleRate, channels, bitsPerChannel, integerRate, isFloat);
    setDefaultLayout();
}

void CAudioSampleInfo::setDefaultLayout() {
    m_layoutTag = platform::audio::internal::defaultLayoutTag(uint32_t(m_channels));
}

void CAudioSampleInfo::setChannelLayout(uint32_t tag) {
    m_layoutTag = tag;
    // A tag whose low 16 bits are zero therefore sets the channel count to 0.
    m_channels = int32_t(tag & 0xFFFFu);
}

CStringRef CAudioSampleInfo::toString() const {
    if (!m_valid) {
        return CString::sprintf("NONE");
    }
    // The tag is printed as a signed number: 0xFFFF0000 is written as -65536, and the cast in the
    // text constructor restores the same bits.
    return CString::sprintf("%lf %d %d %d %c %d", m_sampleRate, m_channels, m_bitsPerChannel, int(m_integerRate),
                            m_isFloat ? 'Y' : 'N', int(m_layoutTag));
}

AudioStreamBasicDescription CAudioSampleInfo::toASBD() const {
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = m_sampleRate;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked |
                        (m_isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger);
    // Computed wide: the fields are open to any value.
    const int64_t bytesPerFrame = int64_t(m_channels) * ((int64_t(m_bitsPerChannel) + 7) / 8);
    asbd.mBytesPerPacket = asbd.mBytesPerFrame = uint32_t(uint64_t(bytesPerFrame));
    // In linear PCM a packet is one frame, which is why both byte counts above are equal.
    asbd.mFramesPerPacket = 1;
    asbd.mChannelsPerFrame = uint32_t(m_channels);
    asbd.mBitsPerChannel = uint32_t(m_bitsPerChannel);
    return asbd;
}

SoundDescriptionHandle CAudioSampleInfo::toSoundDescription() const {
    // The format passed on comes from toASBD alone, so the layout tag does not reach the sound
    // description.
    const AudioStreamBasicDescription asbd = toASBD();
    SoundDescriptionHandle description = nullptr;
    const OSStatus status = KestoSoundDescriptionCreate(
        &asbd, nullptr, 0, nullptr, 0, kKestoSoundDescriptionKind_Movie_LowestPossibleVersion, &description);
    if (status != noErr) {
        internal::throwStatus<CParamException>(kinds::kParam, status, "KestoSoundDescriptionCreate failed: %d",
                                               int(status));
    }
    return description;
}

} // namespace tessik
