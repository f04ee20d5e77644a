/*
 * Makes alias records that remember a file by path, device, inode, folder and volume, and later
 * finds the file again from them. Creation goes from an FSRef through aliasOf to an SAlias, which
 * recordOf turns into bytes in a new handle; parse is the reverse and checks the bytes before they
 * are used. Resolving looks at the recorded path and searches the recorded folder for a renamed
 * target, in an order the mount flags choose. FSResolveAlias also accepts an older record layout,
 * from which it takes only a path.
 */
#include "platform/toolbox/Aliases.h"

#include "platform/toolbox/internal/FileIdentity.h"

#include <cstring>
#include <dirent.h>
#include <optional>
#include <string>
#include <vector>

using platform::toolbox::FileIdentity;
using platform::toolbox::identityOf;
using platform::toolbox::volumeOf;

namespace {

// Must change with the layout, since parse refuses any other version. After the header the fixed
// fields take 2 + 8 + 8 + 8 + 4 + 8 + 8 + 2 = 48 bytes, and the path follows.
constexpr UInt16 kVersion = 1;
// Header, version, device, inode, birth seconds and nanoseconds, folder
// inode, volume, path length.
constexpr size_t kFixedSize = kAliasRecordHeaderSize + 2 + 8 + 8 + 8 + 4 + 8 + 8 + 2;

// The folder's device is not kept: findInFolder expects the folder on the target's device.
struct SAlias {
    FileIdentity target;
    UInt64 folderInode;
    UInt64 volume;
    std::string path;
};

class CRecordWriter {
  public:
    void put(UInt64 value, int bytes) {
        // Highest byte first, whatever the host's order: put(0x1234, 2) shifts by 8 and then by 0,
        // appending 0x12 and 0x34. Bits above the given width are dropped, so the value must fit.
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
            m_bytes.push_back(UInt8(value >> shift));
        }
    }
    void putBytes(const std::string &text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }
    std::vector<UInt8> &bytes() { return m_bytes; }

  private:
    std::vector<UInt8> m_bytes;
};

// Reads fields of a record whose bounds have been checked.
class CRecordReader {
  public:
    CRecordReader(const UInt8 *bytes, size_t at) : m_bytes(bytes), m_at(at) {}
    // The reverse of CRecordWriter::put. Each call moves m_at on, so the calls must follow the
    // order in which the fields were written.
    UInt64 get(int bytes) {
        UInt64 value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | m_bytes[m_at++];
        }
        return value;
    }
    std::string getBytes(size_t size) {
        std::string text(reinterpret_cast<const char *>(m_bytes + m_at), size);
        m_at += size;
        return text;
    }

  private:
    const UInt8 *m_bytes;
    size_t m_at;
};

std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    // "/a/b" gives "/a". For "/a" the only slash is the first character, and cutting there would
    // leave an empty string, so the root is returned.
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::optional<SAlias> aliasOf(const FSRef &target) {
    // The path is a fixed array; without a terminator, making a string of it would read past its
    // end.
    if (std::memchr(target.path, '\0', sizeof target.path) == nullptr) {
        return std::nullopt;
    }
    const std::string path = target.path;
    const auto identity = identityOf(path, true);
    const auto folder = identityOf(folderOf(path), true);
    const auto volume = volumeOf(path);
    // The path may name another file by now. Only when it still leads to the device and inode in
    // the FSRef is it worth recording.
    if (!identity || identity->device != target.device || identity->inode != target.inode || !folder || !volume) {
        return std::nullopt;
    }
    return SAlias{*identity, folder->inode, *volume, path};
}

std::vector<UInt8> recordOf(const SAlias &alias) {
    CRecordWriter record;
    // This sequence is the record's format and parse reads it in the same order. After four zero
    // bytes comes the total length, which parse takes from bytes 4 and 5; for the path "/tmp/a" it
    // is kFixedSize + 6.
    record.put(0, 4);
    record.put(kFixedSize + alias.path.size(), 2);
    record.put(kVersion, 2);
    record.put(alias.target.device, 8);
    record.put(alias.target.inode, 8);
    record.put(UInt64(alias.target.createSeconds), 8);
    record.put(alias.target.createNanoseconds, 4);
    record.put(alias.folderInode, 8);
    record.put(alias.volume, 8);
    record.put(alias.path.size(), 2);
    record.putBytes(alias.path);
    return std::move(record.bytes());
}

// The record's fields; nothing for a record that is damaged or not ours.
std::optional<SAlias> parse(AliasHandle handle) {
    if (handle == nullptr || *handle == nullptr) {
        return std::nullopt;
    }
    const Size size = GetHandleSize(reinterpret_cast<Handle>(handle));
    const auto *bytes = reinterpret_cast<const UInt8 *>(*handle);
    // Must come before the length is read, as that lies in the header.
    if (size < Size(kAliasRecordHeaderSize)) {
        return std::nullopt;
    }
    const size_t length = size_t(bytes[4]) << 8 | bytes[5];
    // The handle may be larger than the record, but not smaller. With at least kFixedSize bytes
    // present, all the fixed fields can be read without further checks.
    if (length > size_t(size) || length < kFixedSize) {
        return std::nullopt;
    }
    CRecordReader record(bytes, kAliasRecordHeaderSize);
    if (record.get(2) != kVersion) {
        return std::nullopt;
    }
    SAlias alias{};
    alias.target.device = record.get(8);
    alias.target.inode = record.get(8);
    alias.target.createSeconds = SInt64(record.get(8));
    alias.target.createNanoseconds = UInt32(record.get(4));
    alias.folderInode = record.get(8);
    alias.volume = record.get(8);
    const size_t pathLength = record.get(2);
    // The path must fill the record exactly. As length is within the handle, this also keeps
    // getBytes inside it.
    if (kFixedSize + pathLength != length) {
        return std::nullopt;
    }
    alias.path = record.getBytes(pathLength);
    // The path is later passed on as a C string, where an embedded zero would cut it short.
    if (alias.path.empty() || alias.path[0] != '/' || alias.path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return alias;
}

bool isRecordedFile(const std::string &path, const SAlias &alias, bool followLinks) {
    const auto identity = identityOf(path, followLinks);
    // When the volume cannot be determined, volumeOf gives an empty optional, which never equals
    // the recorded value. The creation time is not compared.
    return identity && identity->device == alias.target.device && identity->inode == alias.target.inode &&
           volumeOf(path) == alias.volume;
}

// The target renamed within its folder, while the folder is the recorded one.
std::optional<std::string> findInFolder(const SAlias &alias) {
    const std::string folder = folderOf(alias.path);
    const auto identity = identityOf(folder, true);
    // A different folder may now have the same path; its entries say nothing about the target.
    if (!identity || identity->device != alias.target.device || identity->inode != alias.folderInode) {
        return std::nullopt;
    }
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (const dirent *entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // The inode in the entry is a cheap filter that spares a lookup for most names. Device and
        // volume are confirmed below.
        if (entry->d_ino != alias.target.inode || name == "." || name == "..") {
            continue;
        }
        // For the root the prefix is empty, which gives "/name" and not "//name".
        const std::string candidate = (folder == "/" ? "" : folder) + "/" + name;
        if (isRecordedFile(candidate, alias, false)) {
            found = candidate;
            // Leaves the loop rather than the function, so that the directory is closed.
            break;
        }
    }
    closedir(directory);
    return found;
}

// Any file at the path will do; its identity is not compared.
bool exists(const std::string &path) { return identityOf(path, true).has_value(); }

// The path where the target is found, and whether it moved.
std::optional<std::string> resolve(const SAlias &alias, bool fileIDFirst, bool &moved) {
    moved = false;
    if (fileIDFirst && isRecordedFile(alias.path, alias, true)) {
        return alias.path;
    }
    // The path wins here even if another file has taken it. If /d/a was renamed to /d/b and a new
    // /d/a made, this returns /d/a, while fileIDFirst goes on to find /d/b.
    if (!fileIDFirst && exists(alias.path)) {
        return alias.path;
    }
    if (std::optional<std::string> renamed = findInFolder(alias)) {
        moved = true;
        return renamed;
    }
    // Last resort once the identity search has failed: whatever is at the path now, with moved
    // still false. Without fileIDFirst the path was already tried above.
    if (fileIDFirst && exists(alias.path)) {
        return alias.path;
    }
    return std::nullopt;
}

} // namespace

OSErr FSNewAliasMinimal(const FSRef *target, AliasHandle *inAlias) { return FSNewAlias(nullptr, target, inAlias); }

OSErr FSNewAlias(const FSRef *fromFile, const FSRef *target, AliasHandle *inAlias) {
    if (inAlias == nullptr) {
        return paramErr;
    }
    *inAlias = nullptr;
    // Aliases relative to another file are not supported, so fromFile must be null.
    if (fromFile != nullptr || target == nullptr) {
        return paramErr;
    }
    const std::optional<SAlias> alias = aliasOf(*target);
    if (!alias) {
        return fnfErr;
    }
    // The total length is stored in 16 bits, so a longer record would be written with a wrong
    // length.
    if (kFixedSize + alias->path.size() > 0xffff) {
        return paramErr;
    }
    const std::vector<UInt8> record = recordOf(*alias);
    Handle handle = NewHandle(Size(record.size()));
    if (handle == nullptr) {
        return memFullErr;
    }
    std::memcpy(*handle, record.data(), record.size());
    *inAlias = reinterpret_cast<AliasHandle>(handle);
    return noErr;
}

OSStatus FSCopyAliasInfo(AliasHandle inAlias, HFSUniStr255 *targetName, HFSUniStr255 *volumeName,
                         CFStringRef *pathString, FSAliasInfoBitmap *whichInfo, FSAliasInfo *info) {
    // The names and the path string are not provided, so asking for one is an error instead of an
    // output left unset.
    if (targetName != nullptr || volumeName != nullptr || pathString != nullptr || info == nullptr) {
        return paramErr;
    }
    // Everything comes from the record and the file system is not consulted, so this also works
    // when the target is gone.
    const std::optional<SAlias> alias = parse(inAlias);
    if (!alias) {
        return paramErr;
    }
    info->targetCreateDate =
        platform::toolbox::dateTimeOf(alias->target.createSeconds, alias->target.createNanoseconds);
    info->parentDirID = alias->folderInode;
    info->nodeID = alias->target.inode;
    if (whichInfo != nullptr) {
        *whichInfo = kFSAliasInfoTargetCreateDate | kFSAliasInfoIDs;
    }
    return noErr;
}

OSErr FSResolveAliasWithMountFlags(const FSRef *fromFile, AliasHandle inAlias, FSRef *target, Boolean *wasChanged,
                                   unsigned long mountFlags) {
    if (fromFile != nullptr || target == nullptr ||
        (mountFlags & ~(kResolveAliasFileNoUI | kResolveAliasTryFileIDFirst)) != 0) {
        return paramErr;
    }
    const std::optional<SAlias> alias = parse(inAlias);
    if (!alias) {
        return paramErr;
    }
    bool moved = false;
    const std::optional<std::string> found = resolve(*alias, (mountFlags & kResolveAliasTryFileIDFirst) != 0, moved);
    if (!found) {
        return fnfErr;
    }
    const OSStatus status = FSPathMakeRef(reinterpret_cast<const UInt8 *>(found->c_str()), target, nullptr);
    if (status != noErr) {
        return OSErr(status);
    }
    // Set only on success, and true only when the target was found under another name in its
    // folder.
    if (wasChanged != nullptr) {
        *wasChanged = moved;
    }
    return noErr;
}

namespace {

// Records of the older layout that other writers keep in movie files: a
// fixed part of 150 bytes, then tagged fields (a 16-bit tag, a 16-bit
// length, the bytes padded to an even count; tag -1 ends them). Only the
// absolute path (tag 2) is used, and only when it is a POSIX path.
std::optional<std::string> foreignPathOf(AliasHandle handle) {
    constexpr size_t kFixedPart = 150;
    constexpr int kAbsolutePathTag = 2;
    const auto *record = reinterpret_cast<const UInt8 *>(*reinterpret_cast<Handle>(handle));
    const size_t size = size_t(GetHandleSize(reinterpret_cast<Handle>(handle)));
    size_t at = kFixedPart;
    // Four bytes must remain for the tag and length. This also keeps size - at - 4 below from
    // wrapping around.
    while (size >= at + 4) {
        const int tag = int16_t(record[at] << 8 | record[at + 1]);
        const size_t length = size_t(record[at + 2] << 8 | record[at + 3]);
        if (tag == -1 || length > size - at - 4) {
            break;
        }
        if (tag == kAbsolutePathTag) {
            std::string path(reinterpret_cast<const char *>(record + at + 4), length);
            if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
                break;
            }
            return path;
        }
        // The padding byte is not part of the length: a field of 5 bytes at 150 puts the next one
        // at 150 + 4 + 5 + 1 = 160.
        at += 4 + length + (length & 1);
    }
    return std::nullopt;
}

} // namespace

OSErr FSResolveAlias(const FSRef *fromFile, AliasHandle alias, FSRef *target, Boolean *wasChanged) {
    const OSErr status = FSResolveAliasWithMountFlags(fromFile, alias, target, wasChanged, 0);
    // A record that parse refuses gives paramErr. The other tests rule out the same status caused
    // by bad arguments, so the older layout is tried only when the record itself is the likely
    // cause.
    if (status != paramErr || fromFile != nullptr || alias == nullptr || target == nullptr) {
        return status;
    }
    const std::optional<std::string> path = foreignPathOf(alias);
    if (!path) {
        return paramErr;
    }
    const OSStatus found = FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->c_str()), target, nullptr);
    // The older record is used for its path alone, with no identity to compare, so no move can be
    // reported.
    if (found == noErr && wasChanged != nullptr) {
        *wasChanged = false;
    }
    return OSErr(found);
}
