/*
 * Builds group movies out of mono and stereo fixtures, either from a property-list meta file or
 * from a map of channel label to URL, and reads back the channel labels stored in the resulting
 * sound tracks. A member's key is its channel label, and the tracks follow in label order. Meta
 * files that describe no group give a movie without tracks, while a member without sound throws.
 * The last test takes the same kind of meta file through the general media classes by its URL
 * scheme.
 */
#include "tessik/media/CSurroundGroupMovieInstance.h"

#include "platform/movies/MediaHandlers.h"
#include "platform/movies/SoundDescription.h"
#include "tessik/base/CHandle.h"
#include "tessik/media/CMedia.h"
#include "tests/support/Exceptions.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace tessik;
using namespace tessik::testing;

namespace {

CURLRef fileURL(const std::string &path) {
    // The false argument goes with plain paths; text that already has a scheme is passed without
    // it.
    return CURLRef(new CURL(CStringRef(new CString(path.c_str(), kCFStringEncodingUTF8)), false));
}

// The channel labels of each sound track's stored layout, in track order.
std::vector<std::vector<AudioChannelLabel>> trackLabels(const CMovieInstance &group) {
    std::vector<std::vector<AudioChannelLabel>> labels;
    const Movie movie = group.getMovie();
    for (long index = 1; index <= GetMovieTrackCount(movie); ++index) {
        // A new empty handle for each track, which the toolkit resizes to the sample description
        // it finds. Track and description indexes start at 1.
        const CSharedObjectRef<CHandle> description = new CHandle(0);
        GetMediaSampleDescription(GetTrackMedia(GetMovieIndTrack(movie, index)), 1,
                                  reinterpret_cast<SampleDescriptionHandle>(description->getHandle()));
        // AudioChannelLayout ends in an array declared with one element, so the seven that follow
        // give room for eight descriptions in all.
        struct {
            AudioChannelLayout layout;
            AudioChannelDescription more[7];
        } layout{};
        EXPECT_EQ(KestoSoundDescriptionGetProperty(reinterpret_cast<SoundDescriptionHandle>(description->getHandle()),
                                                   kKestoPropertyClass_SoundDescription,
                                                   kKestoSoundDescriptionPropertyID_AudioChannelLayout, sizeof layout,
                                                   &layout, nullptr),
                  noErr);
        // With this tag the labels stand in the descriptions; another tag would imply them and
        // leave the array without meaning.
        EXPECT_EQ(layout.layout.mChannelLayoutTag, kAudioChannelLayoutTag_UseChannelDescriptions);
        std::vector<AudioChannelLabel> track;
        for (UInt32 i = 0; i < layout.layout.mNumberChannelDescriptions; ++i) {
            track.push_back(layout.layout.mChannelDescriptions[i].mChannelLabel);
        }
        labels.push_back(track);
    }
    return labels;
}

using Labels = std::vector<std::vector<AudioChannelLabel>>;

class SurroundGroupTest : public TemporaryFolderTest {
  protected:
    // An empty type leaves the metafile-type key out altogether. Keys and values go into the XML
    // unescaped, so they must not contain & or <.
    std::string metaFile(const std::string &type, const std::map<std::string, std::string> &members) const {
        std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        if (!type.empty()) {
            plist += "<key>metafile-type</key><string>" + type + "</string>";
        }
        for (const auto &[key, path] : members) {
            plist += "<key>" + key + "</key><string>" + path + "</string>";
        }
        return file("group.cmpmf", plist + "</dict></plist>");
    }
    std::string mono() const { return movieFixture("mono.mov"); }
    std::string stereo() const { return movieFixture("stereo.mov"); }
};

} // namespace

TEST_F(SurroundGroupTest, MembersInChannelOrderEachNamingItsChannel) {
    const std::string meta =
        metaFile("surround-group",
                 {{"4", mono()}, {"2", mono()}, {"1", mono()}, {"0", mono()}, {"7", mono()}, {"displayName", "Mix"}});
    const CMovieInstanceRef group = new CSurroundGroupMovieInstance(fileURL(meta));
    // Keys 0 and 7 are not channels of a group and displayName is not a number, so three of the
    // six entries become tracks.
    EXPECT_EQ(trackLabels(*group), (Labels{{1}, {2}, {4}}));
    // The group answers as any movie: 48 kHz sound, three enabled tracks.
    EXPECT_TRUE(CTimeCode::sameRate(group->duration(nullptr).m_rate, 48000));
    EXPECT_EQ(group->getNumberOfAudioTracks(), 3);
}

TEST_F(SurroundGroupTest, StereoMembersKeepOneChannel) {
    const CMovieInstanceRef group = new CSurroundGroupMovieInstance(
        std::map<unsigned long, CURLRef>{{6, fileURL(stereo())}, {3, fileURL(stereo())}, {100, fileURL(mono())}});
    // Centre first (label 3 keeps the first channel), then right surround
    // (label 6 keeps the right one); label 100 is no channel of a group.
    EXPECT_EQ(trackLabels(*group), (Labels{{3, 0}, {0, 6}}));
}

TEST_F(SurroundGroupTest, MetaFilesThatDescribeNoGroup) {
    // The type must match exactly, capitals included; the empty string stands for a meta file
    // without the key. None of these throws, and the group still has a movie to ask.
    for (const std::string &type : {std::string("Surround-Group"), std::string("surround"), std::string()}) {
        const CMovieInstanceRef group = new CSurroundGroupMovieInstance(fileURL(metaFile(type, {{"1", mono()}})));
        EXPECT_EQ(GetMovieTrackCount(group->getMovie()), 0) << type;
    }
    const CMovieInstanceRef missing = new CSurroundGroupMovieInstance(fileURL(m_folder + "/missing.cmpmf"));
    EXPECT_EQ(GetMovieTrackCount(missing->getMovie()), 0);
}

TEST_F(SurroundGroupTest, AMemberWithoutSoundIsRefused) {
    const std::string video = movieFixture("2vuy-2997.mov");
    // The constructor itself throws, and the message names the member by its URL.
    EXPECT_EQ(thrown([&] {
                  CSurroundGroupMovieInstance group(std::map<unsigned long, CURLRef>{{1, fileURL(video)}});
              }),
              "0x01000000 surround-group member has no enabled sound track: file://" + video);
}

TEST_F(SurroundGroupTest, ThroughTheMediaClasses) {
    const std::string meta = metaFile("surround-group", {{"1", mono()}, {"2", mono()}, {"3", stereo()}});
    const CURLRef url = new CURL(CStringRef(new CString(("cmpmf://" + meta).c_str(), kCFStringEncodingUTF8)));
    EXPECT_TRUE(CVideoUtilities::mediaHasAudio(url));
    const CSharedObjectRef<CVideoUtilities::CMedia> media(CVideoUtilities::CMedia::New(url));
    AudioStreamBasicDescription description{};
    unsigned long long frames = 0;
    ASSERT_TRUE(media->getSoundData(description, frames));
    // The two mono members give one channel each and the stereo member two, its unused one
    // included: 1 + 1 + 2 = 4. At 48 kHz, 12000 frames are a quarter of a second.
    EXPECT_EQ(description.mChannelsPerFrame, 4u);
    EXPECT_EQ(frames, 12000u);
}
