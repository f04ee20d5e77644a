#include "platform/movies/internal/DataHandlers.h"

#include "platform/movies/Movies.h"
#include "platform/movies/internal/DataReferences.h"

#include <cerrno>

namespace platform::movies::internal {

OSErr openDataReference(Handle dataRef, OSType dataRefType, std::shared_ptr<const ByteSource> &source) {
    DataReference reference;
    reference.type = dataRefType;
    const auto *bytes = reinterpret_cast<const uint8_t *>(*dataRef);
    reference.bytes.assign(bytes, bytes + GetHandleSize(dataRef));
    const std::string path = pathOfDataReference(reference);
    if (path.empty()) {
        return paramErr;
    }
    source = openRegularFile(path.c_str());
    if (source == nullptr) {
        return errno == ENOENT || errno == ENOTDIR ? fnfErr : ioErr;
    }
    return noErr;
}

} // namespace platform::movies::internal
