/*
 * Keeps the open resource files in one list whose last entry is the current file. Opening reads a
 * sidecar into a string, which parse turns into handles; closing goes the other way through
 * serialise and writeSidecar. In between, entries are found by type and id in the current file, or
 * by handle in any open one, and a per-file flag decides whether closing writes at all. The list
 * and the reference counter are shared without a lock, while the last status is kept per thread.
 */
#include "platform/toolbox/Resources.h"

#include "platform/internal/Descriptors.h"
#include "platform/internal/FileContents.h"
#include "platform/toolbox/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kMagic[] = "TSKRSRC1";
constexpr size_t kMagicSize = 8;
constexpr size_t kMaximumSidecarSize = 64u << 20;

// Holds a bare Handle that no destructor frees, so a list of entries must go through disposeAll
// before it is dropped.
struct Resource {
    ResType type;
    ResID id;
    std::string name;
    Handle data; // null once detached
};

struct ResourceFile {
    ResFileRefNum refNum;
    std::string path; // the sidecar's
    bool writable;
    // Becomes true only for a writable file, so CloseResFile never rewrites one opened read-only.
    bool changed = false;
    std::vector<Resource> resources;
};

// Open files, the current (most recently opened) last.
std::vector<ResourceFile> &openFiles() {
    static std::vector<ResourceFile> files;
    return files;
}

thread_local OSErr tLastError = noErr;
ResFileRefNum gLastRefNum = 0;

void record(OSErr status) { tLastError = status; }

// Reads big-endian fields one after another. m_at never passes the end, so the subtraction in take
// cannot wrap. Only a reference to the string is kept, so the string must outlive the reader.
class Reader {
  public:
    explicit Reader(const std::string &bytes) : m_bytes(bytes) {}
    bool take(size_t count, std::string &out) {
        if (count > m_bytes.size() - m_at) {
            return false;
        }
        out = m_bytes.substr(m_at, count);
        m_at += count;
        return true;
    }
    bool number(size_t width, uint32_t &value) {
        std::string bytes;
        if (!take(width, bytes)) {
            return false;
        }
        value = 0;
        for (const char byte : bytes) {
            // The cast keeps a byte of 0x80 or more from sign-extending over the higher bits.
            // Bytes 01 2C give 1, then 1 × 256 + 44 = 300.
            value = value << 8 | static_cast<uint8_t>(byte);
        }
        return true;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

  private:
    const std::string &m_bytes;
    size_t m_at = 0;
};

Handle newHandleOf(const std::string &bytes) {
    Handle handle = nullptr;
    return PtrToHand(bytes.data(), &handle, static_cast<long>(bytes.size())) == noErr ? handle : nullptr;
}

void disposeAll(std::vector<Resource> &resources) {
    for (Resource &resource : resources) {
        if (resource.data != nullptr) {
            DisposeHandle(resource.data);
        }
    }
    resources.clear();
}

// The map in the sidecar's bytes; mapReadErr for damaged bytes.
OSErr parse(const std::string &bytes, std::vector<Resource> &resources) {
    Reader reader(bytes);
    std::string magic;
    uint32_t count = 0;
    if (!reader.take(kMagicSize, magic) || magic != kMagic || !reader.number(4, count)) {
        return mapReadErr;
    }
    // The count reserves nothing up front: when it exceeds the entries present, a read fails and
    // the handles made so far are disposed.
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t type = 0, id = 0, nameLength = 0, dataLength = 0;
        std::string name, data;
        if (!reader.number(4, type) || !reader.number(2, id) || !reader.number(1, nameLength) ||
            !reader.take(nameLength, name) || !reader.number(4, dataLength) || !reader.take(dataLength, data)) {
            disposeAll(resources);
            return mapReadErr;
        }
        Handle handle = newHandleOf(data);
        if (handle == nullptr) {
            disposeAll(resources);
            return memFullErr;
        }
        // The id is stored as 16 unsigned bits and the cast restores its sign: FFFF becomes -1.
        resources.push_back(Resource{type, static_cast<ResID>(id), name, handle});
    }
    // Bytes left over mean that the count and the content disagree, so the whole map is refused.
    if (!reader.atEnd()) {
        disposeAll(resources);
        return mapReadErr;
    }
    return noErr;
}

// Appends the low width bytes, highest first: 300 with width 2 gives shifts of 8 and 0, hence 01
// 2C.
void putNumber(std::string &out, uint32_t value, size_t width) {
    for (size_t shift = width; shift-- > 0;) {
        out += static_cast<char>(value >> (8 * shift));
    }
}

std::string serialise(const std::vector<Resource> &resources) {
    std::string out(kMagic, kMagicSize);
    // Uses the same test as the loop below; if the two differed, the count would not match the
    // entries and parse would refuse the file.
    const auto kept = std::count_if(resources.begin(), resources.end(), [](const Resource &r) { return r.data; });
    putNumber(out, static_cast<uint32_t>(kept), 4);
    for (const Resource &resource : resources) {
        if (resource.data == nullptr) {
            continue;
        }
        putNumber(out, resource.type, 4);
        putNumber(out, static_cast<uint16_t>(resource.id), 2);
        putNumber(out, static_cast<uint32_t>(resource.name.size()), 1);
        out += resource.name;
        const auto size = static_cast<size_t>(GetHandleSize(resource.data));
        putNumber(out, static_cast<uint32_t>(size), 4);
        out.append(*resource.data, size);
    }
    return out;
}

OSErr readSidecar(const std::string &path, std::string &bytes) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return errno == ENOENT ? OSErr(resFNotFound) : FSStatusForErrno(errno);
    }
    std::optional<std::string> contents = platform::readRegularFile(path, kMaximumSidecarSize);
    if (!contents) {
        return mapReadErr;
    }
    bytes = std::move(*contents);
    return noErr;
}

OSErr writeSidecar(const std::string &path, const std::string &bytes) {
    // The temporary name shares the sidecar's folder, so the rename stays within one file system
    // and replaces the old file in a single step. mkostemp fills in the X's in place.
    std::string temporary = path + ".XXXXXX";
    const platform::ScopedDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return FSStatusForErrno(errno);
    }
    // mkostemp creates the file readable by its owner alone; the mode is widened so that other
    // users can read the sidecar.
    int error = fchmod(file.get(), 0644) == 0 ? platform::writeFully(file.get(), bytes.data(), bytes.size()) : errno;
    // The flush must come before the rename, or a crash could leave the new name on incomplete
    // contents.
    if (error == 0 && fsync(file.get()) != 0) {
        error = errno;
    }
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
    }
    return error == 0 ? OSErr(noErr) : FSStatusForErrno(error);
}

// The open file and resource holding the handle, or null.
Resource *findHandle(Handle handle, ResourceFile **file) {
    // Searches all open files, not just the current one, so handles from files opened earlier
    // still work.
    for (ResourceFile &candidate : openFiles()) {
        for (Resource &resource : candidate.resources) {
            if (resource.data == handle) {
                *file = &candidate;
                return &resource;
            }
        }
    }
    return nullptr;
}

} // namespace

void SetResLoad(Boolean) {}

ResFileRefNum FSOpenResFile(const FSRef *ref, SInt8 permission) {
    char path[PATH_MAX];
    if (ref == nullptr || (permission != fsRdPerm && permission != fsRdWrPerm)) {
        record(paramErr);
        return -1;
    }
    if (const OSErr status = FSRefMakePath(ref, reinterpret_cast<UInt8 *>(path), sizeof path); status != noErr) {
        record(status);
        return -1;
    }
    // Numbers run from 1 to 30000 and then start again: after 30000, 30000 % 30000 + 1 is 1. They
    // stay positive and so never collide with the -1 that reports failure.
    ResourceFile file{static_cast<ResFileRefNum>(gLastRefNum % 30000 + 1),
                      std::string(path) + ".rsrc",
                      permission == fsRdWrPerm,
                      false,
                      {}};
    gLastRefNum = file.refNum;
    std::string bytes;
    OSErr status = readSidecar(file.path, bytes);
    if (status == noErr) {
        status = parse(bytes, file.resources);
    }
    record(status);
    // On failure parse has already disposed its handles, so the local file can simply be dropped
    // and the current file stays as it was.
    if (status != noErr) {
        return -1;
    }
    openFiles().push_back(std::move(file));
    return openFiles().back().refNum;
}

Handle Get1Resource(ResType theType, ResID theID) {
    if (openFiles().empty()) {
        record(resFNotFound);
        return nullptr;
    }
    // The first match wins, so of two entries with the same type and id the one earlier in the map
    // is returned.
    for (Resource &resource : openFiles().back().resources) {
        if (resource.type == theType && resource.id == theID && resource.data != nullptr) {
            record(noErr);
            return resource.data;
        }
    }
    record(resNotFound);
    return nullptr;
}

void DetachResource(Handle theResource) {
    ResourceFile *file = nullptr;
    Resource *resource = findHandle(theResource, &file);
    if (resource == nullptr) {
        record(resNotFound);
        return;
    }
    // The resource stays in the file; the map keeps its own copy.
    resource->data = newHandleOf(std::string(*theResource, static_cast<size_t>(GetHandleSize(theResource))));
    record(resource->data == nullptr ? OSErr(memFullErr) : OSErr(noErr));
}

void ChangedResource(Handle theResource) {
    ResourceFile *file = nullptr;
    if (findHandle(theResource, &file) == nullptr) {
        record(resNotFound);
        return;
    }
    // A read-only file is left unmarked, and the caller learns from wrPermErr that the change will
    // not be written.
    file->changed = file->changed || file->writable;
    record(file->writable ? OSErr(noErr) : OSErr(wrPermErr));
}

void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name) {
    ResourceFile *holder = nullptr;
    // A handle already in an open map is refused, since two entries owning it would dispose it
    // twice. On each refusal the caller still owns the handle.
    if (theData == nullptr || openFiles().empty() || findHandle(theData, &holder) != nullptr) {
        record(addResFailed);
        return;
    }
    ResourceFile &file = openFiles().back();
    if (!file.writable) {
        record(wrPermErr);
        return;
    }
    std::string text = name == nullptr ? "" : std::string(reinterpret_cast<const char *>(name) + 1, name[0]);
    file.resources.push_back(Resource{theType, theID, std::move(text), theData});
    file.changed = true;
    record(noErr);
}

void CloseResFile(ResFileRefNum refNum) {
    auto &files = openFiles();
    auto file = std::find_if(files.begin(), files.end(), [&](const ResourceFile &f) { return f.refNum == refNum; });
    if (file == files.end()) {
        record(resFNotFound);
        return;
    }
    // Serialising reads the handles, so it has to precede disposeAll. The file is closed even when
    // writing fails, and the status is the only trace of the lost changes.
    const OSErr status = file->changed ? writeSidecar(file->path, serialise(file->resources)) : OSErr(noErr);
    disposeAll(file->resources);
    // If this was the last entry, the file opened before it becomes current again.
    files.erase(file);
    record(status);
}

OSErr ResError() { return tLastError; }
