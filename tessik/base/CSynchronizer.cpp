#include "tessik/base/CSynchronizer.h"

#include "tessik/base/CExceptionSubclasses.h"

namespace tessik {

void CSynchronizer::spinUntilAcquired() {
    // The first attempt failed; give up once 2^31 attempts in a row have
    // failed. An attempt swaps only when the word reads free, so waiting
    // threads do not fight the holder for the cache line.
    for (uint32_t failures = 1; failures < 0x80000000u; ++failures) {
        if (m_lock.load(std::memory_order_relaxed) == 0 && CompareAndSwap(0, 1, &m_lock)) {
            return;
        }
    }
    CParamException(CException::kParamError, "Couldn't acquire synchronizer lock").Throw();
}

void CSynchronizer::throwNotHeld() {
    CParamException(CException::kParamError, "m_lock != 1, Couldn't acquire synchronizer lock").Throw();
}

void CSynchronizer::throwReleaseOfFreeLock(uint32_t value) {
    CParamException(CException::kParamError, "trying to release synchronizer you didn't acquire %d", int(value))
        .Throw();
}

} // namespace tessik
