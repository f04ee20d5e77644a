// tessik::CAutoGWorldLock: a scope guard that locks the pixels of a
// graphics world (of the current one for a null port) and puts their
// earlier pixel state back when it goes. A port without a pixel map, or
// whose pixels cannot be locked, is left alone. Never throws.
#pragma once

#include "platform/movies/QDOffscreen.h"

#include <climits>
#include <cstdint>

namespace tessik {

class CAutoGWorldLock {
  public:
    explicit CAutoGWorldLock(GrafPtr port);
    CAutoGWorldLock(const CAutoGWorldLock &) = delete;
    CAutoGWorldLock &operator=(const CAutoGWorldLock &) = delete;
    ~CAutoGWorldLock();

  private:
    GrafPtr m_lockedPort;
    PixMapHandle m_pixMap;
    // The state to put back; kNoState when there was no pixel map.
    int32_t m_savedState;
};

} // namespace tessik
