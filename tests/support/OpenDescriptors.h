// The number of descriptors this process has open, for tests that check
// that an object gives back every descriptor it opened.
#pragma once

#include <filesystem>

namespace tessik::testing {

inline int openDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

} // namespace tessik::testing
