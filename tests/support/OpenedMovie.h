// A movie of the toolkit stand-in opened from a file for a test, disposed
// of with the object, and a sample's stored bytes.
#pragma once

#include "platform/movies/Movies.h"

#include <gtest/gtest.h>

#include <string>

namespace tessik::testing {

class OpenedMovie {
  public:
    explicit OpenedMovie(const std::string &path) {
        FSSpec spec{};
        EXPECT_EQ(FSSpecMakeFromPath(path.c_str(), &spec), noErr);
        SInt16 file = -1;
        EXPECT_EQ(OpenMovieFile(&spec, &file, fsRdPerm), noErr);
        EXPECT_EQ(NewMovieFromFile(&m_movie, file, nullptr, nullptr, newMovieActive, nullptr), noErr);
        CloseMovieFile(file);
    }
    ~OpenedMovie() { DisposeMovie(m_movie); }
    OpenedMovie(const OpenedMovie &) = delete;
    OpenedMovie &operator=(const OpenedMovie &) = delete;

    Movie get() const { return m_movie; }
    // The media of the index-th (from 1) track.
    Media media(long track) const { return GetTrackMedia(GetMovieIndTrack(m_movie, track)); }

  private:
    Movie m_movie = nullptr;
};

// The stored bytes of the media's sample number (from 1).
inline std::string storedSample(Media media, long number) {
    TimeValue start = 0;
    SampleNumToMediaTime(media, number, &start, nullptr);
    Handle bytes = NewHandle(0);
    EXPECT_EQ(GetMediaSample(media, bytes, 0, nullptr, start, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
              noErr);
    std::string stored(*bytes, size_t(GetHandleSize(bytes)));
    DisposeHandle(bytes);
    return stored;
}

} // namespace tessik::testing
