// tessik::CSurroundGroupMovieInstance: up to seven sound files, one per
// surround channel, presented as one movie.
//
// The group starts as a new empty movie and adds, for each member in the
// order left, centre, right, left surround, right surround, low-frequency
// effects, centre surround (s_labelsForGroup), the member file's first
// enabled sound track, whose channel layout then names only that channel: a
// mono member's one channel, or of a stereo member the channel that matches
// (left or left surround for labels 1 and 5, right or right surround for 2
// and 6, else the first), every other channel marked unused (label 0). A
// member whose channel count cannot be had counts as mono. The member movies
// stay open while the group lives.
//
// A group is described by a meta file (a property-list dictionary whose
// "metafile-type" is exactly "surround-group", and whose keys "1", "3", "2",
// "5", "6", "4", "9" hold the members' POSIX paths) or by a map from channel
// label to member URL; labels other than the seven are ignored. A meta file
// that is missing, unreadable, no dictionary or of another type gives an
// empty group.
//
// Errors: a null URL the null-reference error; opening a member and adding
// its track raise what the movie instance raises; a member without an
// enabled sound track throws CParamException "surround-group member has no
// enabled sound track: %s" (its URL, any password hidden).
#pragma once

#include "tessik/media/CMovieInstance.h"
#include "tessik/url/CURL.h"

#include <map>

namespace tessik {

class CSurroundGroupMovieInstance : public CMovieInstance {
  public:
    static const unsigned long s_labelsForGroup[7];

    explicit CSurroundGroupMovieInstance(const CURLRef &metaFileURL);
    explicit CSurroundGroupMovieInstance(std::map<unsigned long, CURLRef> members);
    ~CSurroundGroupMovieInstance() override;

    void iniatalizeFromMap(std::map<unsigned long, CURLRef> members);

  private:
    void addMember(unsigned long label, const CURLRef &url);

    std::map<unsigned long, CMovieInstanceRef> m_memberMovies;
};

} // namespace tessik
