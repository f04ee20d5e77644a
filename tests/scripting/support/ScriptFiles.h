// Script files for the scripting tests: compiled containers, resource
// sidecars and file references, built byte by byte in the formats the
// stand-in reads.
#pragma once

#include "platform/toolbox/FSRef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace script_test {

inline std::string bigEndian(uint32_t value, int width) {
    std::string bytes;
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        bytes += static_cast<char>(value >> shift);
    }
    return bytes;
}

// Compiled script data: the source and the state.
inline std::string container(const std::string &source, const std::string &state) {
    return "TSKSCPT1" + bigEndian(uint32_t(source.size()), 4) + source + bigEndian(uint32_t(state.size()), 4) + state;
}

struct Resource {
    uint32_t type;
    int16_t id;
    std::string data;
};

// The bytes of "<file>.rsrc" holding the resources (all unnamed).
inline std::string sidecar(const std::vector<Resource> &resources) {
    std::string bytes = "TSKRSRC1" + bigEndian(uint32_t(resources.size()), 4);
    for (const Resource &resource : resources) {
        bytes += bigEndian(resource.type, 4) + bigEndian(uint16_t(resource.id), 2) + std::string(1, '\0') +
                 bigEndian(uint32_t(resource.data.size()), 4) + resource.data;
    }
    return bytes;
}

constexpr uint32_t kScpt = 0x73637074;

inline void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline FSRef refTo(const std::string &path) {
    FSRef ref{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr) << path;
    return ref;
}

} // namespace script_test
