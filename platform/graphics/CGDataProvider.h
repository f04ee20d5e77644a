// The 2-D graphics library's data providers over the caller's memory.
//
// CGDataProviderCreateWithData borrows size bytes at data: nothing is
// copied, and the memory must stay valid until the provider's last
// reference goes, when releaseData (if given) is called with info, data and
// size. A null data pointer gives no provider. CGDataProviderRelease of
// null does nothing.
#pragma once

#include <cstddef>

struct CGDataProvider;
typedef CGDataProvider *CGDataProviderRef;
typedef void (*CGDataProviderReleaseDataCallback)(void *info, const void *data, size_t size);

CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);
