/*
 * Providers are counted objects over the caller's memory: creation gives the first reference, and
 * the release that drops the last one runs the destructor, which calls releaseData.
 */
#include "platform/graphics/CGDataProvider.h"

#include "platform/graphics/internal/Objects.h"

using namespace platform::graphics::internal;

CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData) {
    // Refusing here never calls releaseData, so info stays with the caller.
    if (data == nullptr) {
        return nullptr;
    }
    return new CGDataProvider(info, data, size, releaseData);
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) { return retainIfPresent(provider); }

void CGDataProviderRelease(CGDataProviderRef provider) { releaseIfPresent(provider); }
