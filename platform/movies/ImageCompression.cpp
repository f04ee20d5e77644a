#include "platform/movies/ImageCompression.h"

#include "platform/movies/internal/DescriptionAtoms.h"
#include "platform/movies/internal/Refusal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

static_assert(sizeof(ImageDescription) == 86);
static_assert(sizeof(ICMPixelFormatInfo) == 100);

namespace {

struct PixelFormatRegistry {
    std::mutex mutex;
    std::map<OSType, ICMPixelFormatInfo> formats;
};

PixelFormatRegistry &registry() {
    static PixelFormatRegistry instance;
    return instance;
}

// The bytes of a description that its size field says count.
size_t countedSize(const ICMPixelFormatInfo &info) {
    return size_t(std::clamp<SInt32>(info.size, 0, SInt32(sizeof(ICMPixelFormatInfo))));
}

Handle asHandle(ImageDescriptionHandle description) { return reinterpret_cast<Handle>(description); }

} // namespace

OSErr ICMSetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfoPtr info) {
    platform::movies::internal::countPixelFormatRegistration();
    if (info == nullptr) {
        return paramErr;
    }
    ICMPixelFormatInfo kept{};
    std::memcpy(&kept, info, countedSize(*info));
    kept.size = SInt32(countedSize(*info));
    PixelFormatRegistry &formats = registry();
    const std::lock_guard lock(formats.mutex);
    formats.formats[pixelFormat] = kept;
    return noErr;
}

OSErr ICMGetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfoPtr info) {
    if (info == nullptr) {
        return paramErr;
    }
    PixelFormatRegistry &formats = registry();
    const std::lock_guard lock(formats.mutex);
    const auto found = formats.formats.find(pixelFormat);
    if (found == formats.formats.end()) {
        return paramErr;
    }
    const size_t room = countedSize(*info);
    std::memcpy(info, &found->second, std::min(room, countedSize(found->second)));
    info->size = SInt32(std::min(room, countedSize(found->second)));
    return noErr;
}

OSErr AddImageDescriptionExtension(ImageDescriptionHandle description, Handle extension, long idType) {
    if (const OSStatus refusal = platform::movies::internal::forcedRefusal(); refusal != noErr) {
        return OSErr(refusal);
    }
    if (extension == nullptr) {
        return paramErr;
    }
    return platform::movies::internal::appendAtom(asHandle(description), sizeof(ImageDescription), OSType(idType),
                                                  *extension, size_t(GetHandleSize(extension)));
}

OSErr GetImageDescriptionExtension(ImageDescriptionHandle description, Handle *extension, long idType, long index) {
    if (extension == nullptr ||
        platform::movies::internal::descriptionSize(asHandle(description), sizeof(ImageDescription)) == 0) {
        return paramErr;
    }
    const unsigned char *payload = nullptr;
    size_t size = 0;
    if (!platform::movies::internal::findAtom(asHandle(description), sizeof(ImageDescription), OSType(idType), index,
                                              &payload, &size)) {
        return codecExtensionNotFoundErr;
    }
    Handle copy = NewHandle(Size(size));
    if (copy == nullptr) {
        return MemError();
    }
    std::memcpy(*copy, payload, size);
    *extension = copy;
    return noErr;
}
