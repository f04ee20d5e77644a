#include "platform/movies/internal/DataReferences.h"

#include "platform/internal/HexDigit.h"
#include "platform/movies/Movies.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace platform::movies::internal {

namespace {

constexpr size_t kAliasFixedPart = 150;
constexpr int kAliasAbsolutePathTag = 2;
constexpr int kAliasEndTag = -1;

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
        const int high = i + 2 < rest.size() ? platform::hexValue(char16_t(uint8_t(rest[i + 1]))) : -1;
        const int low = high < 0 ? -1 : platform::hexValue(char16_t(uint8_t(rest[i + 2])));
        if (low < 0 || (high == 0 && low == 0)) {
            return {};
        }
        path += char(high << 4 | low);
        i += 2;
    }
    return path;
}

std::string pathOfAliasRecord(const std::vector<uint8_t> &record) {
    size_t at = kAliasFixedPart;
    while (record.size() >= at + 4) {
        const int tag = int16_t(record[at] << 8 | record[at + 1]);
        const size_t length = size_t(record[at + 2] << 8 | record[at + 3]);
        if (tag == kAliasEndTag || length > record.size() - at - 4) {
            break;
        }
        if (tag == kAliasAbsolutePathTag) {
            std::string path(reinterpret_cast<const char *>(record.data() + at + 4), length);
            const bool usable = !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
            return usable ? path : std::string();
        }
        at += 4 + length + (length & 1);
    }
    return {};
}

std::string pathOfDataReference(const DataReference &reference) {
    if (reference.type == rAliasType) {
        return pathOfAliasRecord(reference.bytes);
    }
    if (reference.type == URLDataHandlerSubType) {
        const auto end = std::find(reference.bytes.begin(), reference.bytes.end(), 0);
        return pathOfFileURL(std::string(reference.bytes.begin(), end));
    }
    return {};
}

bool resolveDataReferences(MovieRecord &movie) {
    bool all = true;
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
