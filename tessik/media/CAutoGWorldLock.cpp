/*
 * Reads the pixel state of a port's pixel map, locks the map, and writes that state back on
 * destruction, so a map that was already locked on entry stays locked afterwards.
 */
#include "tessik/media/CAutoGWorldLock.h"

namespace tessik {

namespace {

constexpr int32_t kNoState = INT32_MIN;

} // namespace

CAutoGWorldLock::CAutoGWorldLock(GrafPtr port) : m_lockedPort(port), m_pixMap(nullptr), m_savedState(kNoState) {
    if (m_lockedPort == nullptr) {
        GetGWorld(&m_lockedPort, nullptr);
    }
    m_pixMap = GetGWorldPixMap(m_lockedPort);
    if (m_pixMap == nullptr) {
        return;
    }
    // Read before LockPixels, which changes the very state being saved.
    m_savedState = int32_t(GetPixelsState(m_pixMap));
    if (!LockPixels(m_pixMap)) {
        m_pixMap = nullptr;
    }
}

CAutoGWorldLock::~CAutoGWorldLock() {
    if (m_pixMap != nullptr && m_savedState >= 0) {
        SetPixelsState(m_pixMap, GWorldFlags(m_savedState));
    }
}

} // namespace tessik
