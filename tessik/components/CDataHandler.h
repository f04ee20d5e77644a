// tessik::CDataHandler: the base of data handlers written as classes. It
// turns the toolkit's data-handler requests into virtual operations, so a
// handler overrides only what it supports.
//
// Dispatch: each selector of the table below reaches its operation, with the
// request's slots as the operation's arguments in declaration order; 15
// (finish data) answers 0 without calling anything; every other selector,
// the target request among them, answers badComponentSelector (0x80008002).
// A request with fewer slots than its operation takes answers -50.
//
// Defaults: setTervoFileType and task answer 0; addMovieResource and every
// operation from getInfoFlags to setIdleManager answer badComponentSelector.
// The 32-bit forms widen their offset or size as an unsigned 32-bit value
// (a set top bit stays a positive offset below 4 GiB), call the 64-bit
// operation and keep only the low word of what it hands back. putData locks
// the handle for the append and gives it back its former state. appendMDAT
// appends the 16-byte movie-data header (an empty 8-byte 'wide' atom, then
// an 'mdat' atom of size 0, which runs to the end of the file) through
// appendData64, sets its size argument to 16 whatever the append answered,
// and answers the append's result. Exceptions pass out to the component
// entry (CComponentObject.h), which turns them into results.
//
// The stream data handler (CIOStreamDataHandler.h) serves references of
// type sIOStreamDataHandlerType ('cios'): a handle holding a URL's full text
// and a NUL. RegisterIOStreamDataHandler registers it once per process (a
// failed registration is tried again by the next call); MakeIOStreamDataRef
// makes such a reference, which holds the URL's password in the clear: it is
// for memory only. A null URL reference throws the null-reference error.
#pragma once

#include "platform/movies/DataHandlers.h"
#include "tessik/base/CHandle.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/components/CComponentObject.h"
#include "tessik/url/CURL.h"

#include <cstdint>

namespace tessik {

class CDataHandler : public CComponentObject {
  public:
    static constexpr OSType componentType = kDataHandlerComponentType;
    static const OSType sIOStreamDataHandlerType;

    static void RegisterIOStreamDataHandler();
    static CSharedObjectRef<CHandle> MakeIOStreamDataRef(const CURLRef &url);

    using CComponentObject::CComponentObject;

    ComponentResult subComponentMainEntry(ComponentParameters *params) override;

    virtual ComponentResult getInfoFlags(uint32_t *flags);
    virtual ComponentResult canUseDataRef(Handle dataRef, int32_t *useFlags);
    virtual ComponentResult setDataRef(Handle dataRef);
    // Hands back a new handle, the caller's.
    virtual ComponentResult getDataRef(Handle *dataRef);
    virtual ComponentResult compareDataRef(Handle dataRef, Boolean *equal);
    virtual ComponentResult resolveDataRef(Handle dataRef, Boolean *wasChanged, Boolean userInterfaceAllowed);
    virtual ComponentResult createFile(uint32_t creator, Boolean deleteExisting);
    virtual ComponentResult openForWrite();
    virtual ComponentResult closeForWrite();
    virtual ComponentResult writeData64(char *data, const wide *fileOffset, int32_t size, DataHCompletionUPP completion,
                                        int32_t refCon);
    virtual ComponentResult flushData();
    virtual ComponentResult setFileSize64(wide *fileSize);
    virtual ComponentResult getFileSize64(wide *fileSize);
    virtual ComponentResult getPreferredBlockSize(int32_t *blockSize);
    virtual ComponentResult getFreeSpace(uint32_t *freeSize);
    virtual ComponentResult preextend64(const wide *maxToAdd, wide *spaceAdded);
    // Writes at the end and hands back where the data went.
    virtual ComponentResult appendData64(void *data, wide *fileOffset, uint32_t size);
    virtual ComponentResult openForRead();
    virtual ComponentResult closeForRead();
    virtual ComponentResult getScheduleAheadTime(int32_t *milliseconds);
    virtual ComponentResult scheduleData64(char *placeToPut, const wide *fileOffset, int32_t dataSize, int32_t refCon,
                                           DataHScheduleRecord *scheduleRec, DataHCompletionUPP completion);
    virtual ComponentResult deleteFile();
    virtual ComponentResult useTemporaryDataRef(int32_t flags);
    virtual ComponentResult getTemporaryDataRefCapabilities(int32_t *capabilities);
    virtual ComponentResult renameFile(Handle newDataRef);
    virtual ComponentResult setMovieUsageFlags(int32_t flags);
    virtual ComponentResult setIdleManager(IdleManager manager);
    virtual ComponentResult setTervoFileType(uint32_t fileType);
    virtual ComponentResult task();
    virtual ComponentResult putData(Handle handle, int32_t handleOffset, int32_t *fileOffset, int32_t size);
    virtual ComponentResult setFileSize(int32_t fileSize);
    virtual ComponentResult preextend(uint32_t maxToAdd, uint32_t *spaceAdded);
    virtual ComponentResult getFileSize(int32_t *fileSize);
    virtual ComponentResult writeData(char *data, int32_t fileOffset, int32_t size, DataHCompletionUPP completion,
                                      int32_t refCon);
    virtual ComponentResult scheduleData(char *placeToPut, int32_t fileOffset, int32_t dataSize, int32_t refCon,
                                         DataHScheduleRecord *scheduleRec, DataHCompletionUPP completion);
    virtual ComponentResult addMovieResource(MovieType **movie, short *resourceId);
    virtual ComponentResult appendMDAT(unsigned int &size);
};

} // namespace tessik
