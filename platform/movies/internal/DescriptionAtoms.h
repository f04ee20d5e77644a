// The extension atoms that follow the header of an image or sound
// description in its handle: each a big-endian 32-bit size (8 bytes of its
// own header included), a big-endian type and the payload, as movie files
// store them. The description's first field, a host-order 32-bit size,
// counts the header and every atom.
#pragma once

#include "platform/toolbox/MacMemory.h"

#include <cstddef>

namespace platform::movies::internal {

// The description's size as its first field gives it, bounded by the
// handle's size; 0 for a handle too short to hold headerSize bytes.
size_t descriptionSize(Handle description, size_t headerSize);

// Appends one atom and grows the size field: noErr, paramErr for a null or
// too-short description or a size past 32 bits, memFullErr.
OSErr appendAtom(Handle description, size_t headerSize, OSType type, const void *payload, size_t payloadSize);

// Removes every atom of the type and shrinks the size field; the handle
// keeps its bytes after the description's size.
void removeAtoms(Handle description, size_t headerSize, OSType type);

// The payload of the index-th (from 1) atom of the type, pointing into the
// handle until it changes; false when there is none. A damaged atom ends the
// list.
bool findAtom(Handle description, size_t headerSize, OSType type, long index, const unsigned char **payload,
              size_t *payloadSize);

} // namespace platform::movies::internal
