// The objects behind the 2-D graphics stand-in's references.
#pragma once

#include "platform/graphics/CGContext.h"
#include "platform/graphics/internal/Counted.h"

extern "C" {
struct SwsContext;
}

struct CGColorSpace : platform::graphics::internal::Counted {};

struct CGDataProvider : platform::graphics::internal::Counted {
    CGDataProvider(void *info, const void *data, size_t size, CGDataProviderReleaseDataCallback releaseData)
        : info(info), data(data), size(size), releaseData(releaseData) {}
    // Runs on whichever thread drops the last reference, and hands the callback the same three
    // values the provider was made with.
    ~CGDataProvider() override {
        if (releaseData != nullptr) {
            releaseData(info, data, size);
        }
    }

    void *info;
    const void *data;
    size_t size;
    CGDataProviderReleaseDataCallback releaseData;
};

// The image takes its own references to the colour space and provider, so the caller may release
// its own as soon as the image exists.
struct CGImage : platform::graphics::internal::Counted {
    CGImage(size_t width, size_t height, size_t bytesPerRow, CGImageAlphaInfo alpha, CGColorSpaceRef space,
            CGDataProviderRef provider, bool interpolate)
        : width(width), height(height), bytesPerRow(bytesPerRow), alpha(alpha),
          space(platform::graphics::internal::retainIfPresent(space)),
          provider(platform::graphics::internal::retainIfPresent(provider)), interpolate(interpolate) {}
    ~CGImage() override {
        // This may be the provider's last reference, in which case the caller's release callback
        // runs here.
        platform::graphics::internal::releaseIfPresent(provider);
        platform::graphics::internal::releaseIfPresent(space);
    }

    // The first byte of the top row; row r starts r * bytesPerRow bytes further on. The provider
    // is not checked, as CGImageCreate refuses a null one.
    const unsigned char *pixels() const { return static_cast<const unsigned char *>(provider->data); }

    size_t width;
    size_t height;
    size_t bytesPerRow;
    CGImageAlphaInfo alpha;
    CGColorSpaceRef space;
    CGDataProviderRef provider;
    bool interpolate;
};

// The constructor keeps data as a plain pointer but takes its own reference to space, which may be
// null.
struct CGContext : platform::graphics::internal::Counted {
    CGContext(unsigned char *data, size_t width, size_t height, size_t bytesPerRow, CGColorSpaceRef space)
        : data(data), width(width), height(height), bytesPerRow(bytesPerRow),
          space(platform::graphics::internal::retainIfPresent(space)) {}
    ~CGContext() override;

    unsigned char *data;
    size_t width;
    size_t height;
    size_t bytesPerRow;
    CGColorSpaceRef space;
    // The transform: device = scale x user + offset, per axis.
    CGFloat scaleX = 1;
    // A negative scale flips the axis: with scaleY -1 and offsetY 100, user y 30 lands on device y
    // 70.
    CGFloat scaleY = 1;
    CGFloat offsetX = 0;
    CGFloat offsetY = 0;
    bool antialias = true;
    // The scaler of the last draw, reused while the sizes stay.
    SwsContext *scaler = nullptr;
};
