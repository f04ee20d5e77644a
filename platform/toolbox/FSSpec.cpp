/*
 * Gives each distinct path a number, so that a record of fixed size can stand for a path of any
 * length. FSSpecMakeFromPath finds or adds the path in the shared table and stores its number in
 * parID; FSSpecMakePath uses that number as an index. Both hold the mutex while they use the
 * table.
 */
#include "platform/toolbox/FSSpec.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct PathTable {
    std::mutex mutex;
    std::vector<std::string> paths; // entry n is paths[n - 1]
    std::unordered_map<std::string, SInt32> entries;
};

PathTable &table() {
    // Never freed, so the table stays usable while static objects are being destroyed.
    static PathTable &shared = *new PathTable;
    return shared;
}

} // namespace

OSErr FSSpecMakeFromPath(const char *path, FSSpec *spec) {
    if (path == nullptr || spec == nullptr || path[0] != '/') {
        return paramErr;
    }
    PathTable &shared = table();
    SInt32 entry = 0;
    {
        std::lock_guard lock(shared.mutex);
        // The first path gets 1 and lands in paths[0]. For a known path nothing is added to either
        // container, which keeps numbers and positions in step.
        auto [found, added] = shared.entries.try_emplace(path, SInt32(shared.paths.size() + 1));
        if (added) {
            shared.paths.emplace_back(path);
        }
        entry = found->second;
    }
    const char *name = std::strrchr(path, '/') + 1;
    // A name of 70 bytes is cut to 63 here; the table still has the whole path.
    const size_t length = std::min<size_t>(std::strlen(name), sizeof spec->name - 1);
    *spec = FSSpec{};
    spec->parID = entry;
    spec->name[0] = UInt8(length);
    std::memcpy(spec->name + 1, name, length);
    return noErr;
}

OSErr FSSpecMakePath(const FSSpec *spec, UInt8 *path, UInt32 maxPathSize) {
    if (spec == nullptr || path == nullptr) {
        return paramErr;
    }
    PathTable &shared = table();
    std::lock_guard lock(shared.mutex);
    if (spec->parID < 1 || size_t(spec->parID) > shared.paths.size()) {
        return paramErr;
    }
    const std::string &found = shared.paths[size_t(spec->parID) - 1];
    if (found.size() >= maxPathSize) {
        return paramErr;
    }
    std::memcpy(path, found.c_str(), found.size() + 1);
    return noErr;
}
