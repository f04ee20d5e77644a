/*
 * Edits and searches the list of atoms behind a description's header, in place in its handle.
 * descriptionSize gives the other functions their upper bound, and its 0 makes them leave the
 * handle alone. A walk checks an atom's size against the bytes left before stepping over it. A
 * change resizes the handle and then writes the new total into the first field, so that the next
 * call sees the right end.
 */
#include "platform/movies/internal/DescriptionAtoms.h"

#include "platform/movies/MoviesErrors.h"
#include "platform/movies/internal/BigEndian.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::movies::internal {

namespace {

constexpr size_t kAtomHeaderSize = 8;

unsigned char *bytesOf(Handle description) { return reinterpret_cast<unsigned char *>(*description); }

} // namespace

size_t descriptionSize(Handle description, size_t headerSize) {
    if (description == nullptr) {
        return 0;
    }
    const size_t handleSize = size_t(GetHandleSize(description));
    if (handleSize < headerSize || headerSize < sizeof(SInt32)) {
        return 0;
    }
    SInt32 stated = 0;
    std::memcpy(&stated, *description, sizeof stated);
    // A stated size below the header counts as a description without atoms; one beyond the handle
    // is cut down, so a stated 200 in a handle of 120 bytes gives 120.
    if (stated < SInt32(headerSize)) {
        return headerSize;
    }
    return size_t(stated) < handleSize ? size_t(stated) : handleSize;
}

OSErr appendAtom(Handle description, size_t headerSize, OSType type, const void *payload, size_t payloadSize) {
    const size_t size = descriptionSize(description, headerSize);
    if (size == 0 || (payload == nullptr && payloadSize != 0)) {
        return paramErr;
    }
    const size_t atomSize = kAtomHeaderSize + payloadSize;
    // payloadSize is tested first, because atomSize may have wrapped for a huge one. Together the
    // tests hold the new total within the SInt32 size field.
    if (payloadSize > INT32_MAX - kAtomHeaderSize || size > size_t(INT32_MAX) - atomSize) {
        return paramErr;
    }
    // The payload may lie in the description itself, which may move.
    const std::vector<unsigned char> copy(static_cast<const unsigned char *>(payload),
                                          static_cast<const unsigned char *>(payload) + payloadSize);
    SetHandleSize(description, Size(size + atomSize));
    if (const OSErr status = MemError(); status != noErr) {
        return status;
    }
    // The address is taken after resizing, which may have moved the block. The atom starts at the
    // description's size, not at the handle's former end, so it takes the place of bytes held
    // beyond that size.
    unsigned char *const atom = bytesOf(description) + size;
    storeBig32(atom, uint32_t(atomSize));
    storeBig32(atom + 4, type);
    if (payloadSize != 0) {
        std::memcpy(atom + kAtomHeaderSize, copy.data(), payloadSize);
    }
    const SInt32 total = SInt32(size + atomSize);
    std::memcpy(*description, &total, sizeof total);
    return noErr;
}

void removeAtoms(Handle description, size_t headerSize, OSType type) {
    const size_t size = descriptionSize(description, headerSize);
    if (size == 0) {
        return;
    }
    unsigned char *const bytes = bytesOf(description);
    size_t at = headerSize;
    size_t kept = headerSize;
    // at reads and kept writes, so surviving atoms slide down over removed ones. With a header of
    // 86 and atoms of 20, 12 and 16 bytes, the first and last being removed, at ends at 134 and
    // kept at 98, and the size drops by 36.
    while (size - at >= kAtomHeaderSize) {
        const size_t atomSize = loadBig32(bytes + at);
        if (atomSize < kAtomHeaderSize || atomSize > size - at) {
            break; // a damaged atom ends the list; it and what follows stay
        }
        if (loadBig32(bytes + at + 4) != type) {
            std::memmove(bytes + kept, bytes + at, atomSize);
            kept += atomSize;
        }
        at += atomSize;
    }
    const size_t handleSize = size_t(GetHandleSize(description));
    // What was not walked moves down as one piece: a damaged atom and what follows it, a remainder
    // under 8 bytes, and the handle's bytes past the description.
    std::memmove(bytes + kept, bytes + at, handleSize - at);
    SetHandleSize(description, Size(handleSize - (at - kept)));
    const SInt32 total = SInt32(size - (at - kept));
    std::memcpy(*description, &total, sizeof total);
}

bool findAtom(Handle description, size_t headerSize, OSType type, long index, const unsigned char **payload,
              size_t *payloadSize) {
    const size_t size = descriptionSize(description, headerSize);
    if (size == 0 || index < 1) {
        return false;
    }
    const unsigned char *const bytes = bytesOf(description);
    size_t at = headerSize;
    while (size - at >= kAtomHeaderSize) {
        const size_t atomSize = loadBig32(bytes + at);
        if (atomSize < kAtomHeaderSize || atomSize > size - at) {
            return false;
        }
        // index is counted down on atoms of the wanted type alone, since && skips the decrement
        // for the others.
        if (loadBig32(bytes + at + 4) == type && --index == 0) {
            *payload = bytes + at + kAtomHeaderSize;
            *payloadSize = atomSize - kAtomHeaderSize;
            return true;
        }
        at += atomSize;
    }
    return false;
}

} // namespace platform::movies::internal
