/*
 * Turns each numbered data-handler request into a call of one virtual operation and supplies the
 * behaviour of the operations a subclass leaves alone. The request's selector picks a member
 * function, whose parameter types decide how the request's slots are unpacked before it is called.
 * Most operations simply refuse; the 32-bit forms instead repackage their arguments and call the
 * 64-bit virtuals, so a subclass that overrides just the 64-bit ones serves both. The class keeps
 * no state here, and results or exceptions travel straight back to the caller.
 */
#include "tessik/components/CDataHandler.h"

#include "tessik/base/Guards.h"

namespace tessik {

namespace {

// The 32-bit forms take offsets and sizes as unsigned 32-bit values.
wide widened(int32_t value) { return wide{0, static_cast<uint32_t>(value)}; }

// Calls the operation with the request's slots as its arguments.
template <class... Args>
ComponentResult dispatch(CDataHandler *handler, ComponentResult (CDataHandler::*operation)(Args...),
                         const ComponentParameters *params) {
    // Args is deduced from the operation's own signature, so changing a parameter type in the
    // class also changes how the slots are read. The call through the member pointer is still
    // virtual: naming CDataHandler::putData reaches a subclass's override.
    return platform::movies::callWithParameters<Args...>(params,
                                                         [&](Args... args) { return (handler->*operation)(args...); });
}

// Gives the handle back the state it had, also when the append throws.
class HandleStateKeeper {
  public:
    // The state is read at construction, so a keeper must exist before the handle is locked; built
    // afterwards, it would save and later restore the locked state.
    explicit HandleStateKeeper(Handle handle) : m_handle(handle), m_state(HGetState(handle)) {}
    // A copy would restore the state a second time, perhaps after other code had changed it on
    // purpose.
    HandleStateKeeper(const HandleStateKeeper &) = delete;
    HandleStateKeeper &operator=(const HandleStateKeeper &) = delete;
    // Restores the saved state rather than unlocking, so a handle that the caller had already
    // locked stays locked.
    ~HandleStateKeeper() { HSetState(m_handle, m_state); }

  private:
    Handle m_handle;
    SInt8 m_state;
};

} // namespace

// Routes one request by its selector. Each case hands the untouched parameter block to dispatch,
// which does the unpacking, so a new operation needs just its case here and a signature matching
// the order of the request's slots.
ComponentResult CDataHandler::subComponentMainEntry(ComponentParameters *params) {
    throwIfNull(this, "this");
    throwIfNull(params, "params");
    switch (params->what) {
    case kDataHPutDataSelect:
        return dispatch(this, &CDataHandler::putData, params);
    case kDataHFlushDataSelect:
        return dispatch(this, &CDataHandler::flushData, params);
    case kDataHOpenForWriteSelect:
        return dispatch(this, &CDataHandler::openForWrite, params);
    case kDataHCloseForWriteSelect:
        return dispatch(this, &CDataHandler::closeForWrite, params);
    case kDataHOpenForReadSelect:
        return dispatch(this, &CDataHandler::openForRead, params);
    case kDataHCloseForReadSelect:
        return dispatch(this, &CDataHandler::closeForRead, params);
    case kDataHSetDataRefSelect:
        return dispatch(this, &CDataHandler::setDataRef, params);
    case kDataHGetDataRefSelect:
        return dispatch(this, &CDataHandler::getDataRef, params);
    case kDataHCompareDataRefSelect:
        return dispatch(this, &CDataHandler::compareDataRef, params);
    case kDataHTaskSelect:
        return dispatch(this, &CDataHandler::task, params);
    case kDataHScheduleDataSelect:
        return dispatch(this, &CDataHandler::scheduleData, params);
    case kDataHFinishDataSelect:
        return noErr;
    case kDataHGetFileSizeSelect:
        return dispatch(this, &CDataHandler::getFileSize, params);
    case kDataHCanUseDataRefSelect:
        return dispatch(this, &CDataHandler::canUseDataRef, params);
    case kDataHWriteSelect:
        return dispatch(this, &CDataHandler::writeData, params);
    case kDataHPreextendSelect:
        return dispatch(this, &CDataHandler::preextend, params);
    case kDataHSetFileSizeSelect:
        return dispatch(this, &CDataHandler::setFileSize, params);
    case kDataHCreateFileSelect:
        return dispatch(this, &CDataHandler::createFile, params);
    case kDataHGetPreferredBlockSizeSelect:
        return dispatch(this, &CDataHandler::getPreferredBlockSize, params);
    case kDataHGetScheduleAheadTimeSelect:
        return dispatch(this, &CDataHandler::getScheduleAheadTime, params);
    case kDataHAddMovieSelect:
        return dispatch(this, &CDataHandler::addMovieResource, params);
    case kDataHSetTervoFileTypeSelect:
        return dispatch(this, &CDataHandler::setTervoFileType, params);
    case kDataHGetInfoFlagsSelect:
        return dispatch(this, &CDataHandler::getInfoFlags, params);
    case kDataHScheduleData64Select:
        return dispatch(this, &CDataHandler::scheduleData64, params);
    case kDataHWrite64Select:
        return dispatch(this, &CDataHandler::writeData64, params);
    case kDataHGetFileSize64Select:
        return dispatch(this, &CDataHandler::getFileSize64, params);
    case kDataHPreextend64Select:
        return dispatch(this, &CDataHandler::preextend64, params);
    case kDataHSetFileSize64Select:
        return dispatch(this, &CDataHandler::setFileSize64, params);
    case kDataHAppend64Select:
        return dispatch(this, &CDataHandler::appendData64, params);
    case kDataHSetIdleManagerSelect:
        return dispatch(this, &CDataHandler::setIdleManager, params);
    case kDataHDeleteFileSelect:
        return dispatch(this, &CDataHandler::deleteFile, params);
    case kDataHSetMovieUsageFlagsSelect:
        return dispatch(this, &CDataHandler::setMovieUsageFlags, params);
    case kDataHUseTemporaryDataRefSelect:
        return dispatch(this, &CDataHandler::useTemporaryDataRef, params);
    case kDataHGetTemporaryDataRefCapabilitiesSelect:
        return dispatch(this, &CDataHandler::getTemporaryDataRefCapabilities, params);
    case kDataHRenameFileSelect:
        return dispatch(this, &CDataHandler::renameFile, params);
    // A selector without a case ends here, even when the class has a virtual function for the job;
    // adding the function alone does not make it reachable by request.
    default:
        return badComponentSelector;
    }
}

// These defaults refuse without touching their arguments: output values stay as the caller left
// them, so the result must be checked before an output is read.
ComponentResult CDataHandler::getInfoFlags(uint32_t *) { return badComponentSelector; }
ComponentResult CDataHandler::canUseDataRef(Handle, int32_t *) { return badComponentSelector; }
ComponentResult CDataHandler::setDataRef(Handle) { return badComponentSelector; }
ComponentResult CDataHandler::getDataRef(Handle *) { return badComponentSelector; }
ComponentResult CDataHandler::compareDataRef(Handle, Boolean *) { return badComponentSelector; }
ComponentResult CDataHandler::resolveDataRef(Handle, Boolean *, Boolean) { return badComponentSelector; }
ComponentResult CDataHandler::createFile(uint32_t, Boolean) { return badComponentSelector; }
ComponentResult CDataHandler::openForWrite() { return badComponentSelector; }
ComponentResult CDataHandler::closeForWrite() { return badComponentSelector; }
// The refusal does not call the completion routine, so a caller that waits for it must look at the
// result first. scheduleData64 below behaves the same way.
ComponentResult CDataHandler::writeData64(char *, const wide *, int32_t, DataHCompletionUPP, int32_t) {
    return badComponentSelector;
}
ComponentResult CDataHandler::flushData() { return badComponentSelector; }
ComponentResult CDataHandler::setFileSize64(wide *) { return badComponentSelector; }
ComponentResult CDataHandler::getFileSize64(wide *) { return badComponentSelector; }
ComponentResult CDataHandler::getPreferredBlockSize(int32_t *) { return badComponentSelector; }
ComponentResult CDataHandler::getFreeSpace(uint32_t *) { return badComponentSelector; }
ComponentResult CDataHandler::preextend64(const wide *, wide *) { return badComponentSelector; }
ComponentResult CDataHandler::appendData64(void *, wide *, uint32_t) { return badComponentSelector; }
ComponentResult CDataHandler::openForRead() { return badComponentSelector; }
ComponentResult CDataHandler::closeForRead() { return badComponentSelector; }
ComponentResult CDataHandler::getScheduleAheadTime(int32_t *) { return badComponentSelector; }
ComponentResult CDataHandler::scheduleData64(char *, const wide *, int32_t, int32_t, DataHScheduleRecord *,
                                             DataHCompletionUPP) {
    return badComponentSelector;
}
ComponentResult CDataHandler::deleteFile() { return badComponentSelector; }
ComponentResult CDataHandler::useTemporaryDataRef(int32_t) { return badComponentSelector; }
ComponentResult CDataHandler::getTemporaryDataRefCapabilities(int32_t *) { return badComponentSelector; }
ComponentResult CDataHandler::renameFile(Handle) { return badComponentSelector; }
ComponentResult CDataHandler::setMovieUsageFlags(int32_t) { return badComponentSelector; }
ComponentResult CDataHandler::setIdleManager(IdleManager) { return badComponentSelector; }
// Success without effect, here and in task: a handler that has no use for a file type or for
// periodic time does not make its caller fail.
ComponentResult CDataHandler::setTervoFileType(uint32_t) { return noErr; }
ComponentResult CDataHandler::task() { return noErr; }
ComponentResult CDataHandler::addMovieResource(MovieType **, short *) { return badComponentSelector; }

// Appends size bytes, starting handleOffset bytes into the handle's block, through the virtual
// appendData64.
ComponentResult CDataHandler::putData(Handle handle, int32_t handleOffset, int32_t *fileOffset, int32_t size) {
    throwIfNull(handle, "handle");
    const HandleStateKeeper keeper(handle);
    // The append may allocate memory, which can move an unlocked block and leave the pointer taken
    // from *handle stale, so the lock has to come before that pointer is computed.
    HLock(handle);
    // Starts at zero so that an append which refuses without setting the offset reports 0 instead
    // of an undefined value.
    wide where{0, 0};
    const ComponentResult result = appendData64(*handle + handleOffset, &where, static_cast<uint32_t>(size));
    // The offset is handed back whatever the result, and a caller may pass null when it does not
    // want it. Only the low word fits: data placed at 0x100000010 is reported as 16.
    if (fileOffset != nullptr) {
        *fileOffset = static_cast<int32_t>(where.lo);
    }
    return result;
}

// The value is taken as unsigned, so -1 asks for 4294967295 bytes. The 64-bit form gets a local
// copy, and anything it writes back there is dropped.
ComponentResult CDataHandler::setFileSize(int32_t fileSize) {
    wide size = widened(fileSize);
    return setFileSize64(&size);
}

// The amount is already unsigned and goes into the low word as it is. When preextend64 refuses, a
// non-null spaceAdded receives 0.
ComponentResult CDataHandler::preextend(uint32_t maxToAdd, uint32_t *spaceAdded) {
    const wide amount{0, maxToAdd};
    wide added{0, 0};
    const ComponentResult result = preextend64(&amount, &added);
    if (spaceAdded != nullptr) {
        *spaceAdded = added.lo;
    }
    return result;
}

// Hands back the low 32 bits of the 64-bit size: a 3 GiB file gives the right bits but reads as a
// negative number, and a 5 GiB file (0x140000000) reads as 0x40000000, which is 1 GiB. Callers
// that may meet larger files need getFileSize64.
ComponentResult CDataHandler::getFileSize(int32_t *fileSize) {
    wide size{0, 0};
    const ComponentResult result = getFileSize64(&size);
    if (fileSize != nullptr) {
        *fileSize = static_cast<int32_t>(size.lo);
    }
    return result;
}

ComponentResult CDataHandler::writeData(char *data, int32_t fileOffset, int32_t size, DataHCompletionUPP completion,
                                        int32_t refCon) {
    // The offset lives on this stack frame, so an override of writeData64 that works after
    // returning must copy it, not keep the pointer. The same holds for scheduleData below.
    const wide offset = widened(fileOffset);
    return writeData64(data, &offset, size, completion, refCon);
}

ComponentResult CDataHandler::scheduleData(char *placeToPut, int32_t fileOffset, int32_t dataSize, int32_t refCon,
                                           DataHScheduleRecord *scheduleRec, DataHCompletionUPP completion) {
    const wide offset = widened(fileOffset);
    return scheduleData64(placeToPut, &offset, dataSize, refCon, scheduleRec, completion);
}

// Goes through the virtual appendData64, so an override that itself calls appendMDAT must guard
// against calling itself without end, as CIOStreamDataHandler does with a flag.
ComponentResult CDataHandler::appendMDAT(unsigned int &size) {
    // Atom sizes are big-endian and therefore spelled byte by byte, which makes the layout
    // independent of the host: 0, 0, 0, 8 is the size 8. The 'wide' atom reserves 8 bytes so that
    // the 'mdat' header after it can later be rewritten in place with a 64-bit size.
    unsigned char header[16] = {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 0, 'm', 'd', 'a', 't'};
    wide where{0, 0};
    const ComponentResult result = appendData64(header, &where, static_cast<uint32_t>(sizeof header));
    // Set after the append, so when the append throws, the caller's variable keeps its earlier
    // value.
    size = sizeof header;
    return result;
}

} // namespace tessik
