/*
 * Implements a component that opens the local file a data reference names and hands out a
 * duplicate of its descriptor instead of serving reads itself. The open request creates a
 * LocalFile and keeps it as the instance's storage; later requests get it back, and the close
 * request deletes it. A client sets the reference, opens for reading and then asks for the
 * descriptor, which is refused with paramErr while no file is open. One template serves both
 * reference types.
 */
#include "platform/movies/internal/DataHandlers.h"

#include "platform/movies/DataHandlers.h"
#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "platform/movies/internal/ByteSource.h"
#include "platform/movies/internal/DataReferences.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

namespace platform::movies::internal {

namespace {

// One open handler: the reference it was given and the file it opened.
struct LocalFile {
    DataReference reference; // no bytes until set-data-ref
    std::shared_ptr<FileByteSource> file;
};

// Copies the handle's bytes, so the reference does not depend on the caller's handle afterwards.
// dataRef must not be null; both callers check it first.
DataReference referenceOf(OSType type, Handle dataRef) {
    DataReference reference;
    reference.type = type;
    const auto *bytes = reinterpret_cast<const uint8_t *>(*dataRef);
    reference.bytes.assign(bytes, bytes + GetHandleSize(dataRef));
    return reference;
}

ComponentResult openForRead(LocalFile &handler) {
    const std::string path = pathOfDataReference(handler.reference);
    if (path.empty()) {
        return paramErr;
    }
    handler.file = openRegularFile(path.c_str());
    if (handler.file == nullptr) {
        return errno == ENOENT || errno == ENOTDIR ? fnfErr : ioErr;
    }
    return noErr;
}

// F_DUPFD_CLOEXEC makes a second descriptor, which stays open when close-for-read or a new
// reference drops handler.file; whoever receives it has to close it.
ComponentResult handOverDescriptor(const LocalFile &handler, int *descriptor) {
    if (handler.file == nullptr || descriptor == nullptr) {
        return paramErr;
    }
    *descriptor = fcntl(handler.file->descriptor(), F_DUPFD_CLOEXEC, 0);
    return *descriptor >= 0 ? ComponentResult(noErr) : ComponentResult(ioErr);
}

// This list has to match the cases handled below, because the reader asks what is implemented
// before it chooses a request. A selector added in one place must be added in the other.
bool answers(SInt16 selector) {
    switch (selector) {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
    case kComponentCanDoSelect:
    case kDataHSetDataRefSelect:
    case kDataHCanUseDataRefSelect:
    case kDataHOpenForReadSelect:
    case kDataHCloseForReadSelect:
    case kDataHGetOpenFileDescriptorSelect:
        return true;
    default:
        return false;
    }
}

// The reference type is a template argument because the requests carry the handle alone, without
// its type.
template <OSType type> ComponentResult handleRequest(ComponentParameters *params, LocalFile &handler) {
    switch (params->what) {
    case kComponentCloseSelect:
        delete &handler;
        return noErr;
    case kComponentCanDoSelect:
        return callWithParameters<SInt16>(params, [](SInt16 selector) { return ComponentResult(answers(selector)); });
    case kDataHSetDataRefSelect:
        return callWithParameters<Handle>(params, [&](Handle dataRef) {
            if (dataRef == nullptr) {
                return ComponentResult(paramErr);
            }
            handler.reference = referenceOf(type, dataRef);
            // Dropping the file keeps a descriptor of the former reference from being handed out
            // under the new one.
            handler.file.reset();
            return ComponentResult(noErr);
        });
    case kDataHCanUseDataRefSelect:
        // The answer comes from the reference and no file is opened here, so a URL naming a
        // missing file still counts as readable and fails at open-for-read.
        return callWithParameters<Handle, SInt32 *>(params, [](Handle dataRef, SInt32 *useFlags) {
            if (dataRef == nullptr || useFlags == nullptr) {
                return ComponentResult(paramErr);
            }
            *useFlags = pathOfDataReference(referenceOf(type, dataRef)).empty() ? 0 : kDataHCanRead;
            return ComponentResult(noErr);
        });
    case kDataHOpenForReadSelect:
        return openForRead(handler);
    case kDataHCloseForReadSelect:
        handler.file.reset();
        return noErr;
    case kDataHGetOpenFileDescriptorSelect:
        return callWithParameters<int *>(params,
                                         [&](int *descriptor) { return handOverDescriptor(handler, descriptor); });
    default:
        return badComponentSelector;
    }
}

template <OSType type> ComponentResult localFileHandler(ComponentParameters *params, Handle storage) {
    if (params->what == kComponentOpenSelect) {
        return callWithParameters<ComponentInstance>(params, [](ComponentInstance self) {
            auto *handler = new LocalFile{};
            // The pointer is stored in the form of a Handle but is no Memory Manager handle;
            // localFileHandler casts it back.
            SetComponentInstanceStorage(self, reinterpret_cast<Handle>(handler));
            return ComponentResult(noErr);
        });
    }
    auto *handler = reinterpret_cast<LocalFile *>(storage);
    return handler == nullptr ? badComponentInstance : handleRequest<type>(params, *handler);
}

} // namespace

void registerLocalFileDataHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        const ComponentDescription url{kDataHandlerComponentType, URLDataHandlerSubType, FourCC("tssk"), 0, 0};
        RegisterComponent(&url, localFileHandler<URLDataHandlerSubType>, 1, nullptr, nullptr, nullptr);
        const ComponentDescription alias{kDataHandlerComponentType, rAliasType, FourCC("tssk"), 0, 0};
        RegisterComponent(&alias, localFileHandler<rAliasType>, 1, nullptr, nullptr, nullptr);
    });
}

} // namespace platform::movies::internal
