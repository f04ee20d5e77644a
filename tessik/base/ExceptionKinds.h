// Every kind word the framework raises, named once. A kind word holds the
// failure type (CException::ExceptionType) in its top byte and three subtype
// bytes below it; the kinds of a whole type have zero subtype bytes.
//
// Clients compare a caught exception's getKind().word() with these names.
#pragma once

#include "tessik/base/CException.h"

#include <cstdint>

namespace tessik::kinds {

// The kind word of a whole failure type.
constexpr uint32_t ofType(CException::ExceptionType type) { return uint32_t(type) << 24; }

inline constexpr uint32_t kParam = ofType(CException::kParamError);
// Null pointers, named semaphores and shared memory.
inline constexpr uint32_t kNullPointer = ofType(CException::kNullPointerError);
inline constexpr uint32_t kIO = ofType(CException::kIOError);
// A copy's source stream ended before the count was copied.
inline constexpr uint32_t kStreamOutOfData = 0x03010000;
// FIFO pipes and the message frames that travel over them.
inline constexpr uint32_t kFifo = 0x03020000;
inline constexpr uint32_t kFileOpen = 0x03020100;
inline constexpr uint32_t kFileSeek = 0x03020200;
inline constexpr uint32_t kFileRead = 0x03020300;
inline constexpr uint32_t kFileWrite = 0x03020400;
// A write that failed because the device is full (ENOSPC).
inline constexpr uint32_t kDeviceFull = 0x03020600;
// Renaming or removing a file.
inline constexpr uint32_t kFileRename = 0x03020800;
inline constexpr uint32_t kSocket = ofType(CException::kSocketError);
// A file reference that has no file specification.
inline constexpr uint32_t kFileSpecification = 0x0A010000;
// Mutexes, conditions and POSIX threads.
inline constexpr uint32_t kThread = ofType(CException::kThreadError);
inline constexpr uint32_t kEvent = ofType(CException::kEventError);
inline constexpr uint32_t kMovie = ofType(CException::kMovieError);
inline constexpr uint32_t kSignal = ofType(CException::kSignalError);
// The peer of an inter-process channel did not answer.
inline constexpr uint32_t kPeer = ofType(CException::kPeerError);

} // namespace tessik::kinds
