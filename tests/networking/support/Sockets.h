// Helpers shared by the socket tests: descriptor counts and the loopback
// address.
#pragma once

#include "tessik/networking/CInetAddress.h"

#include <dirent.h>

namespace network_test {

constexpr unsigned int kLoopback = 0x7F000001;

// The number of descriptors this process has open.
inline int openDescriptorCount() {
    DIR *folder = opendir("/proc/self/fd");
    int count = 0;
    while (readdir(folder) != nullptr) {
        ++count;
    }
    closedir(folder);
    return count;
}

inline tessik::CInetAddressRef loopbackAddress() { return new tessik::CInetAddress(kLoopback); }

} // namespace network_test
