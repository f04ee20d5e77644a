/*
 * Reads a script file's bytes with their kind and puts compiled bytes back in the same place. Both
 * directions first resolve aliases, so the helpers work on the real file. Reading tries the
 * resource, then the data fork, then classifies the bytes; the kind it reports is what
 * WriteScriptData later needs to choose between changing the resource and replacing the fork.
 * Helpers return a status, while the StHandle and CAEDesc objects may throw, which the two entry
 * points turn into a status.
 */
#include "tessik/scripting/ScriptData.h"

#include "platform/internal/Descriptors.h"
#include "platform/scripting/OSA.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Resources.h"
#include "tessik/base/CException.h"
#include "tessik/scripting/CAEDesc.h"
#include "tessik/scripting/StHandle.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using tessik::CAEDesc;
using tessik::StHandle;

namespace {

constexpr ResType kScriptResourceType = 0x73637074; // 'scpt'
constexpr ResID kScriptResourceID = 128;
constexpr OSErr kIsFolder = -192;

// A copy of the file's reference resolved as an alias file; kIsFolder for a
// folder.
OSErr resolve(const FSRef *file, FSRef &resolved) {
    // FSResolveAliasFile changes its argument in place, so it works on a copy and the caller's
    // reference stays as it was.
    resolved = *file;
    Boolean isFolder = false;
    Boolean wasAliased = false;
    if (const OSErr status = FSResolveAliasFile(&resolved, true, &isFolder, &wasAliased); status != noErr) {
        return status;
    }
    return isFolder ? kIsFolder : OSErr(noErr);
}

// Resource 'scpt' 128, detached, in held; held stays empty when there is none.
void readResource(const FSRef &file, StHandle &held) {
    // Keeps the open from loading resources into memory. The setting is global, so it is put back
    // before the early return and before Get1Resource, which has to load the bytes.
    SetResLoad(false);
    const ResFileRefNum refNum = FSOpenResFile(&file, fsRdPerm);
    SetResLoad(true);
    if (refNum == -1) {
        return;
    }
    // Looks only in the current resource file, which the open has just made this one, so another
    // open file's resource is not picked up.
    if (Handle resource = Get1Resource(kScriptResourceType, kScriptResourceID)) {
        // Must come before CloseResFile, which frees the resources still attached to the file;
        // after this the handle belongs to held.
        DetachResource(resource);
        held.reset(resource);
    }
    CloseResFile(refNum);
}

OSErr readDataFork(const FSRef &file, StHandle &held) {
    FSIORefNum fork = 0;
    // A name of length 0 selects the data fork.
    OSErr status = FSOpenFork(&file, 0, nullptr, fsRdPerm, &fork);
    if (status != noErr) {
        return status;
    }
    SInt64 size = 0;
    status = FSGetForkSize(fork, &size);
    // The largest size accepted is 2147483647; one byte more gives memFullErr before anything is
    // allocated.
    if (status == noErr && size > INT32_MAX) {
        status = memFullErr;
    }
    if (status == noErr) {
        StHandle bytes(static_cast<long>(size));
        status = FSReadFork(fork, fsFromStart, 0, static_cast<ByteCount>(size), *bytes.get(), nullptr);
        // A read that reaches the end early returns an error, so held receives either all the
        // bytes or nothing.
        if (status == noErr) {
            held = bytes;
        }
    }
    FSCloseFork(fork);
    return status;
}

bool startsWith(Handle bytes, const char *mark, size_t length) {
    // The length is tested first, so memcmp never reads past a short handle.
    return static_cast<size_t>(GetHandleSize(bytes)) >= length && std::memcmp(*bytes, mark, length) == 0;
}

// The descriptor type of the bytes.
DescType classify(Handle bytes, const CAEDesc &probe) {
    // Marks are tested before the component is asked. Bytes EF BB BF 61 fail both two-byte tests
    // and give typeUTF8Text, while EF BB alone is too short for the next test and goes on to the
    // component.
    if (startsWith(bytes, "\xFF\xFE", 2) || startsWith(bytes, "\xFE\xFF", 2)) {
        return typeUnicodeText;
    }
    if (startsWith(bytes, "\xEF\xBB\xBF", 3)) {
        return typeUTF8Text;
    }
    DescType storage = 0;
    return OSAGetStorageType(probe.dataHandle, &storage) == noErr ? DescType(typeOSAGenericStorage)
                                                                  : DescType(typeChar);
}

OSErr writeResource(const FSRef &file, Handle bytes) {
    SetResLoad(false);
    const ResFileRefNum refNum = FSOpenResFile(&file, fsRdWrPerm);
    SetResLoad(true);
    if (refNum == -1) {
        return ResError();
    }
    OSErr status = noErr;
    const Size size = GetHandleSize(bytes);
    if (Handle resource = Get1Resource(kScriptResourceType, kScriptResourceID)) {
        SetHandleSize(resource, size);
        // SetHandleSize reports only through MemError, so it is read at once, and the copy waits
        // for a successful resize.
        status = MemError();
        if (status == noErr) {
            BlockMoveData(*bytes, *resource, size);
            // Marks the resource so that closing the file writes it out; without it the new bytes
            // would be lost.
            ChangedResource(resource);
            status = ResError();
        }
    } else {
        Handle added = nullptr;
        status = PtrToHand(*bytes, &added, size);
        if (status == noErr) {
            const unsigned char noName[1] = {0};
            AddResource(added, kScriptResourceType, kScriptResourceID, noName);
            status = ResError();
            // After a successful AddResource the handle belongs to the resource file and must not
            // be disposed of here; after a failed one it is still ours.
            if (status != noErr) {
                DisposeHandle(added);
            }
        }
    }
    CloseResFile(refNum);
    // Closing is what writes the changes, so its result counts too, but an earlier failure takes
    // precedence.
    return status == noErr ? ResError() : status;
}

// The data fork replaced whole: a temporary file in the target's folder, of
// the target's mode, flushed, renamed over it.
OSErr replaceDataFork(const FSRef &file, Handle bytes) {
    char path[PATH_MAX];
    if (const OSErr status = FSRefMakePath(&file, reinterpret_cast<UInt8 *>(path), sizeof path); status != noErr) {
        return status;
    }
    struct stat target {};
    if (stat(path, &target) != 0) {
        return FSStatusForErrno(errno);
    }
    // The template is filled in by mkostemp. Being in the same folder keeps both names on one file
    // system, which rename needs to replace the target in one step.
    std::string temporary = std::string(path) + ".XXXXXX";
    int error = 0;
    {
        // The inner scope closes the descriptor before the rename.
        const platform::ScopedDescriptor copy(mkostemp(temporary.data(), O_CLOEXEC));
        if (copy.get() < 0) {
            return FSStatusForErrno(errno);
        }
        // mkostemp creates the file for its owner alone, so the target's permissions are copied.
        // The mask drops the file type bits: 0100755 becomes 0755.
        error = fchmod(copy.get(), target.st_mode & 07777) == 0
                    ? platform::writeFully(copy.get(), *bytes, static_cast<size_t>(GetHandleSize(bytes)))
                    : errno;
        // Flushed before the rename, so the target's name does not come to stand for data not yet
        // on disk.
        if (error == 0 && fsync(copy.get()) != 0) {
            error = errno;
        }
    }
    if (error == 0 && rename(temporary.c_str(), path) != 0) {
        error = errno;
    }
    if (error != 0) {
        // The cause is already kept in error, because unlink may change errno.
        unlink(temporary.c_str());
        return FSStatusForErrno(error);
    }
    return noErr;
}

} // namespace

OSErr ReadScriptData(const FSRef *file, uint32_t *kind, AEDesc *data) {
    if (file == nullptr || kind == nullptr || data == nullptr) {
        return paramErr;
    }
    try {
        FSRef resolved;
        if (const OSErr status = resolve(file, resolved); status != noErr) {
            return status;
        }
        StHandle held;
        uint32_t found = tessik::kScriptDataResource;
        readResource(resolved, held);
        if (held.get() == nullptr) {
            found = tessik::kScriptDataFork;
            if (const OSErr status = readDataFork(resolved, held); status != noErr) {
                return status;
            }
        }
        CAEDesc desc(typeOSAGenericStorage, held.get());
        // The descriptor is first made as generic storage so the component can examine its data
        // handle. Only the type code is then changed, and the outputs are written last, when
        // nothing more can fail.
        desc.descriptorType = classify(held.get(), desc);
        *kind = desc.descriptorType == typeOSAGenericStorage ? found : tessik::kScriptDataSource;
        *data = desc.release();
        return noErr;
    } catch (const tessik::CException &) {
        return memFullErr;
    } catch (const std::bad_alloc &) {
        return memFullErr;
    }
}

OSErr WriteScriptData(const FSRef *file, uint32_t kind, const AEDesc *data) {
    if (file == nullptr || data == nullptr) {
        return paramErr;
    }
    try {
        FSRef resolved;
        if (const OSErr status = resolve(file, resolved); status != noErr) {
            return status;
        }
        // The data is copied out through the toolbox calls, as the helpers work on a plain handle
        // of bytes.
        StHandle bytes(AEGetDescDataSize(data));
        if (const OSErr status = AEGetDescData(data, *bytes.get(), GetHandleSize(bytes.get())); status != noErr) {
            return status;
        }
        switch (kind) {
        case tessik::kScriptDataResource:
            return writeResource(resolved, bytes.get());
        case tessik::kScriptDataFork:
            return replaceDataFork(resolved, bytes.get());
        default:
            return paramErr;
        }
    } catch (const tessik::CException &) {
        return memFullErr;
    } catch (const std::bad_alloc &) {
        return memFullErr;
    }
}
