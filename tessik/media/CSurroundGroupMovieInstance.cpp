/*
 * Builds one movie out of up to seven sound files, each feeding one loudspeaker position. The
 * files come from a meta file's dictionary or a ready map; either way a map from label to URL goes
 * to iniatalizeFromMap, which calls addMember in the order of s_labelsForGroup. addMember opens
 * the member movie, adds its sound track to this movie and rewrites that track's channel layout so
 * that one channel bears the group label. The opened movies stay in m_memberMovies until the
 * destructor.
 */
#include "tessik/media/CSurroundGroupMovieInstance.h"

#include "platform/audio/AudioFormat.h"
#include "platform/movies/MediaHandlers.h"
#include "platform/movies/MediaSamples.h"
#include "platform/movies/SoundDescription.h"
#include "tessik/audio/CAudioChannelLayout.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CHandle.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/media/CVideoUtilities.h"
#include "tessik/media/internal/MetaFile.h"

namespace tessik {

namespace {

using LayoutRef = CSharedObjectRef<CAudioChannelLayout>;

// The member's layout spelt out as one description per channel.
LayoutRef expandedLayout(const LayoutRef &layout, UInt32 channels) {
    const AudioChannelLayoutTag tag = layout->m_layout->mChannelLayoutTag;
    if (tag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        return layout;
    }
    // A failed expansion keeps the descriptions made here, every label
    // unknown; the relabelling below still names one channel.
    const LayoutRef expanded = new CAudioChannelLayout(channels);
    UInt32 size = expanded->m_size;
    if (tag == kAudioChannelLayoutTag_UseChannelBitmap) {
        const UInt32 bitmap = layout->m_layout->mChannelBitmap;
        AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutForBitmap, sizeof bitmap, &bitmap, &size,
                               expanded->m_layout);
    } else {
        AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutForTag, sizeof tag, &tag, &size, expanded->m_layout);
    }
    return expanded;
}

bool isLeftLabel(AudioChannelLabel label) {
    return label == kAudioChannelLabel_Left || label == kAudioChannelLabel_LeftSurround;
}

bool isRightLabel(AudioChannelLabel label) {
    return label == kAudioChannelLabel_Right || label == kAudioChannelLabel_RightSurround;
}

// The channel that carries the member's sound for the group label.
UInt32 chosenChannel(const AudioChannelLayout &layout, unsigned long groupLabel) {
    const UInt32 count = layout.mNumberChannelDescriptions;
    // An exact match on any channel wins over one on the same side, hence two passes: for label 5
    // in a layout of 1, 5 the first pass picks channel 1, where a single pass would stop at
    // channel 0.
    for (UInt32 i = 0; i < count; ++i) {
        if (layout.mChannelDescriptions[i].mChannelLabel == groupLabel) {
            return i;
        }
    }
    // A stereo member with labels 1 and 2 used for label 6 has no exact match and gives channel 1,
    // its right side.
    for (UInt32 i = 0; i < count; ++i) {
        const AudioChannelLabel label = layout.mChannelDescriptions[i].mChannelLabel;
        if ((isLeftLabel(AudioChannelLabel(groupLabel)) && isLeftLabel(label)) ||
            (isRightLabel(AudioChannelLabel(groupLabel)) && isRightLabel(label))) {
            return i;
        }
    }
    // A label with no side, such as 3, falls back to the first channel when no channel matches it
    // exactly.
    return 0;
}

} // namespace

// Tracks are added in this order: centre (3) comes before right (2), which walking the map by key
// would not give.
const unsigned long CSurroundGroupMovieInstance::s_labelsForGroup[7] = {1, 3, 2, 5, 6, 4, 9};

CSurroundGroupMovieInstance::CSurroundGroupMovieInstance(const CURLRef &metaFileURL) {
    const platform::ScopedRef<CFDictionaryRef> dictionary = internal::readMetaFileDictionary(metaFileURL);
    // A null dictionary or another file type leaves the group without members; neither throws
    // here.
    if (dictionary.get() == nullptr) {
        return;
    }
    const void *type = CFDictionaryGetValue(dictionary.get(), CVideoUtilities::kMetaFileType->getStringRef());
    if (type == nullptr || CFGetTypeID(type) != CFStringGetTypeID() ||
        CString(static_cast<CFStringRef>(type)) != *CVideoUtilities::kSurroundFileType) {
        return;
    }
    std::map<unsigned long, CURLRef> members;
    for (const unsigned long label : s_labelsForGroup) {
        // Keys are the labels as text, so the left surround file stands under 5. Missing entries
        // are skipped.
        const CStringRef key = CString::fromInt(int(label));
        const void *path = CFDictionaryGetValue(dictionary.get(), key->getStringRef());
        if (path != nullptr && CFGetTypeID(path) == CFStringGetTypeID()) {
            members[label] = new CURL(CStringRef(new CString(static_cast<CFStringRef>(path))), false);
        }
    }
    iniatalizeFromMap(members);
}

CSurroundGroupMovieInstance::CSurroundGroupMovieInstance(std::map<unsigned long, CURLRef> members) {
    iniatalizeFromMap(std::move(members));
}

CSurroundGroupMovieInstance::~CSurroundGroupMovieInstance() { m_memberMovies.clear(); }

void CSurroundGroupMovieInstance::iniatalizeFromMap(std::map<unsigned long, CURLRef> members) {
    for (const unsigned long label : s_labelsForGroup) {
        const auto member = members.find(label);
        if (member != members.end()) {
            addMember(label, member->second);
        }
    }
}

void CSurroundGroupMovieInstance::addMember(unsigned long label, const CURLRef &url) {
    const CMovieInstanceRef member = new CMovieInstance(url, true, 5);
    m_memberMovies[label] = member;
    const Track source = GetMovieIndTrackType(member->getMovie(), 1, AudioMediaCharacteristic,
                                              movieTrackCharacteristic | movieTrackEnabledOnly);
    if (source == nullptr) {
        internal::throwFailure<CParamException>(kinds::kParam, "surround-group member has no enabled sound track: %s",
                                                url->getString(true)->getUTF8Ptr());
    }
    // The media is that of the track added to this movie, so the relabelling below is written
    // there and not to the member's own track.
    const Media media = GetTrackMedia(addExternalTrack(source, nullptr, 0, 0, -1, 0, false));
    const CSharedObjectRef<CHandle> description = new CHandle(0);
    const auto sound = reinterpret_cast<SoundDescriptionHandle>(description->getHandle());
    GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(sound));

    const LayoutRef layout = new CAudioChannelLayout(sound);
    // Stays 0 if the toolkit cannot count the channels, and is then taken as 1 so that the layout
    // has a description to label.
    UInt32 channels = 0;
    UInt32 size = sizeof channels;
    AudioFormatGetProperty(kAudioFormatProperty_NumberOfChannelsForLayout, layout->m_size, layout->m_layout, &size,
                           &channels);
    const LayoutRef expanded = expandedLayout(layout, channels == 0 ? 1 : channels);
    AudioChannelLayout &channelLayout = *expanded->m_layout;
    // Without this tag the toolkit would go by the old tag or bitmap and pass over the labels set
    // below.
    channelLayout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    const UInt32 chosen = chosenChannel(channelLayout, label);
    for (UInt32 i = 0; i < channelLayout.mNumberChannelDescriptions; ++i) {
        // Label 0 marks a channel as unused: a stereo member for label 5 ends up with 5, 0.
        channelLayout.mChannelDescriptions[i].mChannelLabel = i == chosen ? AudioChannelLabel(label) : 0;
    }
    KestoSoundDescriptionSetProperty(sound, kKestoPropertyClass_SoundDescription,
                                     kKestoSoundDescriptionPropertyID_AudioChannelLayout, expanded->m_size,
                                     expanded->m_layout);
    // sound is a working copy; the new layout reaches the media only once it is written back under
    // the same index.
    SetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(sound));
}

} // namespace tessik
