/*
 * Loads a meta file in two steps, first its bytes and then the dictionary parsed from them.
 * Failures in either step end as an empty string or a null dictionary rather than an error code,
 * so callers need only test for null.
 */
#include "tessik/media/internal/MetaFile.h"

#include "platform/cf/CFData.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/internal/Descriptors.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace tessik::internal {

namespace {

constexpr size_t kMostMetaFileBytes = 16 * 1024 * 1024;

// The file's bytes; empty for anything that is no readable regular file
// within the bound.
std::string readMetaFile(const char *path) {
    // The type is checked on the opened descriptor, so the file tested is the file read.
    const platform::ScopedDescriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    std::string bytes;
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        platform::readToEnd(file.get(), bytes, kMostMetaFileBytes) != 0) {
        // A failed read may leave part of the file behind, which must not be parsed.
        bytes.clear();
    }
    return bytes;
}

// The caller owns the result; readMetaFileDictionary hands it to a ScopedRef.
CFDictionaryRef copyDictionary(const std::string &bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    const platform::ScopedRef<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, data.get(), kCFPropertyListImmutable, nullptr);
    // A list of another type is released here because nobody else will hold it.
    if (list != nullptr && CFGetTypeID(list) != CFDictionaryGetTypeID()) {
        CFRelease(list);
        list = nullptr;
    }
    return static_cast<CFDictionaryRef>(list);
}

} // namespace

platform::ScopedRef<CFDictionaryRef> readMetaFileDictionary(const CURLRef &url) {
    const CStringRef path = url->getFileSystemPath(CURL::kPOSIXPathStyle);
    return platform::ScopedRef<CFDictionaryRef>(copyDictionary(readMetaFile(path->getUTF8Ptr())));
}

} // namespace tessik::internal
