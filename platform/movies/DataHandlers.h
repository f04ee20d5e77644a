// The movie toolkit's data handlers: components of type 'dhlr' that read and
// write the bytes a data reference names, one request per selector, with the
// types their requests carry.
//
// wide is a 64-bit value split into a signed high and an unsigned low word.
// A completion routine is told the request's buffer, its reference constant
// and a status. The usage flags are what a handler's can-use request stores
// for a reference it can serve.
#pragma once

#include "platform/movies/ComponentCalls.h"
#include "platform/toolbox/MacMemory.h"

#include <cstdint>

struct wide {
    SInt32 hi;
    UInt32 lo;
};

constexpr int64_t WideToSInt64(const wide &value) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<UInt32>(value.hi)) << 32) | value.lo);
}

constexpr wide SInt64ToWide(int64_t value) {
    return wide{static_cast<SInt32>(static_cast<uint64_t>(value) >> 32), static_cast<UInt32>(value)};
}

typedef void (*DataHCompletionProcPtr)(Ptr request, SInt32 refcon, OSErr err);
typedef DataHCompletionProcPtr DataHCompletionUPP;

// When a scheduled read is needed; no handler of the stand-in looks at it.
struct DataHScheduleRecord {
    SInt64 timeNeededBy;
    SInt32 priority;
};

// A movie resource, as handed to a handler's add-movie request.
struct MovieType;
typedef struct IdleManagerRecord *IdleManager;

enum : OSType {
    kDataHandlerComponentType = 0x64686C72, // 'dhlr'
};

enum : SInt16 {
    kDataHPutDataSelect = 3,
    kDataHFlushDataSelect = 4,
    kDataHOpenForWriteSelect = 5,
    kDataHCloseForWriteSelect = 6,
    kDataHOpenForReadSelect = 8,
    kDataHCloseForReadSelect = 9,
    kDataHSetDataRefSelect = 10,
    kDataHGetDataRefSelect = 11,
    kDataHCompareDataRefSelect = 12,
    kDataHTaskSelect = 13,
    kDataHScheduleDataSelect = 14,
    kDataHFinishDataSelect = 15,
    kDataHGetFileSizeSelect = 18,
    kDataHCanUseDataRefSelect = 19,
    kDataHWriteSelect = 21,
    kDataHPreextendSelect = 22,
    kDataHSetFileSizeSelect = 23,
    kDataHCreateFileSelect = 25,
    kDataHGetPreferredBlockSizeSelect = 26,
    kDataHGetScheduleAheadTimeSelect = 30,
    kDataHAddMovieSelect = 34,
    kDataHSetTervoFileTypeSelect = 43,
    kDataHGetInfoFlagsSelect = 45,
    kDataHScheduleData64Select = 46,
    kDataHWrite64Select = 47,
    kDataHGetFileSize64Select = 48,
    kDataHPreextend64Select = 49,
    kDataHSetFileSize64Select = 50,
    kDataHAppend64Select = 52,
    kDataHSetIdleManagerSelect = 68,
    kDataHDeleteFileSelect = 69,
    kDataHSetMovieUsageFlagsSelect = 70,
    kDataHUseTemporaryDataRefSelect = 71,
    kDataHGetTemporaryDataRefCapabilitiesSelect = 72,
    kDataHRenameFileSelect = 73,
    // The stand-in's own: a handler of local files hands the caller a new
    // descriptor of the file it opened for reading (an int * parameter; the
    // caller closes it), so reads go to the file directly.
    kDataHGetOpenFileDescriptorSelect = 0x400,
};

enum : SInt32 {
    kDataHCanRead = 1 << 0,
    kDataHSpecialRead = 1 << 1,
    kDataHSpecialReadFile = 1 << 2,
    kDataHCanWrite = 1 << 3,
    kDataHSpecialWrite = 1 << 4,
};
