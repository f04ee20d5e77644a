// Helpers of the file-reference tests: a fresh folder on a chosen volume,
// URL texts of paths and the length field of record bytes.
#pragma once

#include "platform/cf/CFURLObject.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CString.h"

#include "tests/peers/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace cfile_test {

inline tessik::CStringRef utf8(const std::string &text) {
    return tessik::CStringRef(new tessik::CString(text.c_str(), kCFStringEncodingUTF8));
}

inline std::string textOf(const tessik::CStringRef &text) { return text.isNull() ? "(null)" : text->getUTF8Ptr(); }

// The URL text that the platform makes of the path of a file.
inline std::string urlTextOf(const std::string &path) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                           CFIndex(path.size()), false);
    const std::string text = tessik::CString(CFURLGetString(url)).getUTF8Ptr();
    CFRelease(url);
    return text;
}

// The folder of the running test program, on the disk of the build tree.
inline std::string programFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// The unsigned 16-bit big-endian length at byte offset 4.
inline int recordLength(const tessik::CBufferRef &record) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(record->getBufferPtr());
    return bytes[4] << 8 | bytes[5];
}

} // namespace cfile_test
