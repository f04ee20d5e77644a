/*
 * Turns the data references of a movie into local paths and opens the files behind them.
 * resolveDataReferences walks the tracks and asks pathOfDataReference for each path it needs; that
 * function resolves alias records itself and hands URLs to pathOfFileURL. An empty string means
 * that there is no usable path, and the reference is then marked while the walk goes on.
 */
#include "platform/movies/internal/DataReferences.h"

#include "platform/internal/HexDigit.h"
#include "platform/movies/Movies.h"
#include "platform/toolbox/Aliases.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace platform::movies::internal {

namespace {

bool startsWithIgnoringCase(const std::string &text, const char *prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

} // namespace

std::string pathOfFileURL(const std::string &url) {
    if (!startsWithIgnoringCase(url, "file://")) {
        return {};
    }
    std::string rest = url.substr(7);
    if (startsWithIgnoringCase(rest, "localhost/")) {
        // Nine characters go, not ten, so that the slash stays as the start of the path:
        // "localhost/a" becomes "/a".
        rest.erase(0, 9);
    }
    if (rest.empty() || rest[0] != '/') {
        return {}; // a host other than this one
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '?' || rest[i] == '#') {
            break;
        }
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie inside the string, so a URL ending in "%4" is refused. "%41" gives
        // 4 and 1, which combine to 0x41, the letter A.
        const int high = i + 2 < rest.size() ? platform::hexValue(char16_t(uint8_t(rest[i + 1]))) : -1;
        const int low = high < 0 ? -1 : platform::hexValue(char16_t(uint8_t(rest[i + 2])));
        // A decoded NUL would end the path early once it is passed on as a C string.
        if (low < 0 || (high == 0 && low == 0)) {
            return {};
        }
        path += char(high << 4 | low);
        i += 2;
    }
    return path;
}

std::string pathOfDataReference(const DataReference &reference) {
    if (reference.type == rAliasType) {
        Handle record = NewHandle(Size(reference.bytes.size()));
        if (record == nullptr) {
            return {};
        }
        std::copy(reference.bytes.begin(), reference.bytes.end(), *record);
        FSRef target{};
        UInt8 path[PATH_MAX];
        const bool found = FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(record), &target, nullptr) == noErr &&
                           FSRefMakePath(&target, path, sizeof path) == noErr;
        DisposeHandle(record);
        return found ? std::string(reinterpret_cast<const char *>(path)) : std::string();
    }
    if (reference.type == URLDataHandlerSubType) {
        // The URL ends at the first NUL, or with the last byte when there is none.
        const auto end = std::find(reference.bytes.begin(), reference.bytes.end(), 0);
        return pathOfFileURL(std::string(reference.bytes.begin(), end));
    }
    return {};
}

bool resolveDataReferences(MovieRecord &movie) {
    bool all = true;
    // References to one path share a source, and a failed open is kept as null too, so a path is
    // opened at most once per call.
    std::map<std::string, std::shared_ptr<const ByteSource>> opened;
    for (const auto &track : movie.tracks) {
        if (track->media == nullptr) {
            continue;
        }
        for (DataReference &reference : track->media->dataReferences) {
            if ((reference.attributes & kDataRefIsSelfContained) != 0) {
                reference.source = movie.source;
                continue;
            }
            const std::string path = pathOfDataReference(reference);
            if (!path.empty() && opened.count(path) == 0) {
                opened[path] = openRegularFile(path.c_str());
            }
            reference.source = path.empty() ? nullptr : opened[path];
            if (reference.source == nullptr) {
                reference.attributes |= kDataRefWasNotResolved;
                all = false;
            }
        }
    }
    return all;
}

} // namespace platform::movies::internal
