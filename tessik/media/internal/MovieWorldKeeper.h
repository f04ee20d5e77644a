// A scope guard that puts a movie's drawing world and device back as they
// were when it was made, on every way out of the scope.
#pragma once

#include "platform/movies/Movies.h"

namespace tessik::internal {

class MovieWorldKeeper {
  public:
    explicit MovieWorldKeeper(Movie movie) : m_movie(movie) { GetMovieGWorld(movie, &m_port, &m_device); }
    MovieWorldKeeper(const MovieWorldKeeper &) = delete;
    MovieWorldKeeper &operator=(const MovieWorldKeeper &) = delete;
    ~MovieWorldKeeper() { SetMovieGWorld(m_movie, m_port, m_device); }

  private:
    Movie m_movie;
    CGrafPtr m_port = nullptr;
    GDHandle m_device = nullptr;
};

} // namespace tessik::internal
