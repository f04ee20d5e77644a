#include "tessik/base/CNSAutoReleasePool.h"

namespace tessik {

CNSAutoReleasePool::CNSAutoReleasePool() : m_pool(std::make_unique<NSAutoreleasePool>()) {}

// Destroying the pool releases its objects, or hands them on while an
// exception unwinds the block.
CNSAutoReleasePool::~CNSAutoReleasePool() = default;

} // namespace tessik
