/*
 * Keeps the process's pixel-format descriptions, and builds, extends and reads image descriptions.
 * The formats sit in one map behind a mutex; MakeImageDescriptionForPixMap asks it whether a
 * format has alpha, so a format should be registered before a description is made from it. Image
 * descriptions are handles with a fixed header and atoms behind it. The functions here check
 * arguments and copy results, leaving the atom list to shared helpers; only the atoms nested
 * inside 'tapt' are walked here.
 */
#include "platform/movies/ImageCompression.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/internal/BigEndian.h"
#include "platform/movies/internal/Codecs.h"
#include "platform/movies/internal/DescriptionAtoms.h"
#include "platform/movies/internal/Refusal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

// This size is also the offset at which the extension atoms start, as passed to the atom helpers.
// It depends on the 2-byte packing: with 4-byte alignment the struct would round up to 88.
static_assert(sizeof(ImageDescription) == 86);
// 4 + 4 + 14 * 4 + 4 + 8 * 4 bytes, without padding; the size field counts bytes of exactly this
// layout.
static_assert(sizeof(ICMPixelFormatInfo) == 100);

namespace {

struct PixelFormatRegistry {
    // Held for each use of formats, reading included.
    std::mutex mutex;
    std::map<OSType, ICMPixelFormatInfo> formats;
};

PixelFormatRegistry &registry() {
    // Created on the first call, which the language makes thread-safe, so it is ready however
    // early a caller registers a format.
    static PixelFormatRegistry instance;
    return instance;
}

// The bytes of a description that its size field says count.
size_t countedSize(const ICMPixelFormatInfo &info) {
    // A size of -5 counts as 0 and one of 1000 as 100, so a copy of this length stays within the
    // struct.
    return size_t(std::clamp<SInt32>(info.size, 0, SInt32(sizeof(ICMPixelFormatInfo))));
}

Handle asHandle(ImageDescriptionHandle description) { return reinterpret_cast<Handle>(description); }

} // namespace

// Stores a copy, so the caller keeps its own record; a second call for the same code replaces the
// first.
OSErr ICMSetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfoPtr info) {
    platform::movies::internal::countPixelFormatRegistration();
    if (info == nullptr) {
        return paramErr;
    }
    // Starts as zeros, so fields beyond the caller's counted size read as 0 later.
    ICMPixelFormatInfo kept{};
    std::memcpy(&kept, info, countedSize(*info));
    // Written again after the copy, because the caller's value may have been out of range, or
    // under 4 and so only partly copied.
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
    // Held until the copy is finished, since another thread may be replacing the same entry.
    const std::lock_guard lock(formats.mutex);
    const auto found = formats.formats.find(pixelFormat);
    if (found == formats.formats.end()) {
        return paramErr;
    }
    // Read before the copy, which overwrites the caller's size field.
    const size_t room = countedSize(*info);
    // The shorter of the two lengths wins: room for 100 and 40 kept copies 40 and reports 40. The
    // caller's bytes after that stay as they were.
    std::memcpy(info, &found->second, std::min(room, countedSize(found->second)));
    info->size = SInt32(std::min(room, countedSize(found->second)));
    return noErr;
}

OSErr AddImageDescriptionExtension(ImageDescriptionHandle description, Handle extension, long idType) {
    // Asked before the arguments are looked at, so a forced refusal wins over paramErr.
    if (const OSStatus refusal = platform::movies::internal::forcedRefusal(); refusal != noErr) {
        return OSErr(refusal);
    }
    if (extension == nullptr) {
        return paramErr;
    }
    // Only the bytes and their count are passed on; the extension handle remains the caller's to
    // dispose of.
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
    // The caller gets a block of its own, and *extension is written only once that block is
    // filled.
    Handle copy = NewHandle(Size(size));
    if (copy == nullptr) {
        return MemError();
    }
    std::memcpy(*copy, payload, size);
    *extension = copy;
    return noErr;
}

namespace {

constexpr OSType kTrackApertureAtom = 0x74617074;   // 'tapt'
constexpr OSType kEncodedApertureAtom = 0x656E6F66; // 'enof'
constexpr size_t kApertureSize = 12;                // version and flags, width, height

// The encoded size of a 'tapt' extension's 'enof' atom, in whole pixels.
bool encodedAperture(ImageDescriptionHandle description, SInt32 &width, SInt32 &height) {
    const unsigned char *tapt = nullptr;
    size_t taptSize = 0;
    if (!platform::movies::internal::findAtom(asHandle(description), sizeof(ImageDescription), kTrackApertureAtom, 1,
                                              &tapt, &taptSize)) {
        return false;
    }
    // at never passes taptSize, because each step was checked against what is left, so the
    // unsigned subtraction cannot wrap. Fewer than 8 remaining bytes cannot hold an atom header
    // and end the walk.
    for (size_t at = 0; taptSize - at >= 8;) {
        const size_t size = platform::movies::internal::loadBig32(tapt + at);
        // A size of 0 would keep the loop in place for ever, and one larger than the rest would
        // lead outside the payload.
        if (size < 8 || size > taptSize - at) {
            return false;
        }
        if (platform::movies::internal::loadBig32(tapt + at + 4) == kEncodedApertureAtom && size >= 8 + kApertureSize) {
            // The atom's 8-byte header and 4 bytes of version and flags put the width at 12 and
            // the height at 16. Both are 16.16, so 0x05A00000 gives 1440.
            width = SInt32(platform::movies::internal::loadBig32(tapt + at + 12)) >> 16;
            height = SInt32(platform::movies::internal::loadBig32(tapt + at + 16)) >> 16;
            return true;
        }
        at += size;
    }
    return false;
}

} // namespace

// Builds the answer in a small local buffer and copies it out last, so a failing call leaves the
// caller's memory and *propertySizeUsed untouched.
OSStatus ICMImageDescriptionGetProperty(ImageDescriptionHandle description, OSType propClass, OSType propID,
                                        size_t propValueSize, void *propValueAddress, size_t *propertySizeUsed) {
    if (propValueAddress == nullptr ||
        platform::movies::internal::descriptionSize(asHandle(description), sizeof(ImageDescription)) == 0) {
        return paramErr;
    }
    if (propClass != kICMImageDescriptionPropertyClass) {
        return kKestoPropertyNotSupportedErr;
    }
    unsigned char value[4] = {};
    size_t size = 0;
    if (propID == kICMImageDescriptionPropertyID_EncodedWidth ||
        propID == kICMImageDescriptionPropertyID_EncodedHeight) {
        SInt32 width = (*description)->width;
        SInt32 height = (*description)->height;
        // The result can be ignored: width and height are changed only when the atom is found, and
        // otherwise keep the header's values.
        encodedAperture(description, width, height);
        const SInt32 answer = propID == kICMImageDescriptionPropertyID_EncodedWidth ? width : height;
        size = sizeof answer;
        std::memcpy(value, &answer, size);
    } else if (propID == kICMImageDescriptionPropertyID_FieldInfo) {
        const unsigned char *fiel = nullptr;
        if (!platform::movies::internal::findAtom(asHandle(description), sizeof(ImageDescription), propID, 1, &fiel,
                                                  &size) ||
            size < 2) {
            return kKestoPropertyNotSupportedErr;
        }
        // A longer payload is cut to its first two bytes, which also keeps the copy within value.
        size = 2;
        std::memcpy(value, fiel, size);
    } else {
        return kKestoPropertyNotSupportedErr;
    }
    if (propValueSize != size) {
        return kKestoPropertyBadValueSizeErr;
    }
    std::memcpy(propValueAddress, value, size);
    if (propertySizeUsed != nullptr) {
        *propertySizeUsed = size;
    }
    return noErr;
}

namespace {

// A format can be a plain depth or a four-character code. The two do not collide: '2vuy' is
// 0x32767579, far above 32.
bool isClassicDepth(OSType format) {
    return format == 1 || format == 2 || format == 4 || format == 8 || format == 16 || format == 24 || format == 32;
}

} // namespace

OSErr MakeImageDescriptionForPixMap(PixMapHandle pixmap, ImageDescriptionHandle *idh) {
    if (pixmap == nullptr || *pixmap == nullptr || idh == nullptr) {
        return paramErr;
    }
    const PixMap &pixels = **pixmap;
    const OSType format = pixels.pixelFormat != 0 ? pixels.pixelFormat : OSType(pixels.pixelSize);
    ICMPixelFormatInfo info{};
    // Tells ICMGetPixelFormatInfo how much room there is; left at 0, nothing would be copied and
    // no format would seem to have alpha.
    info.size = sizeof info;
    // An unregistered format counts as having no alpha.
    const bool hasAlpha =
        ICMGetPixelFormatInfo(format, &info) == noErr && (info.formatFlags & kICMPixelFormatHasAlphaChannel) != 0;
    const bool classic = isClassicDepth(format);
    // A map with pixelFormat 0 and pixelSize 16 becomes 'raw ' at depth 16, while '2vuy'
    // registered without alpha stays '2vuy' at depth 24. Bounds of {10, 20, 250, 340} give 320 by
    // 240.
    const ImageDescription description = platform::movies::internal::imageDescriptionOf(
        classic ? FourCC("raw ") : format, pixels.bounds.right - pixels.bounds.left,
        pixels.bounds.bottom - pixels.bounds.top,
        classic    ? SInt16(format)
        : hasAlpha ? SInt16(32)
                   : SInt16(24));
    // Holds the bare header; the handle passes to the caller, and *idh is set only on success.
    Handle made = NewHandle(sizeof description);
    if (made == nullptr) {
        return MemError();
    }
    std::memcpy(*made, &description, sizeof description);
    *idh = reinterpret_cast<ImageDescriptionHandle>(made);
    return noErr;
}
