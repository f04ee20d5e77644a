// Helpers shared by the concurrency tests: exception checks and polling with
// a generous limit.
#pragma once

#include "tessik/base/CException.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace concurrency_test {

// Long enough for a loaded machine; tests that wait this long have failed.
constexpr auto kPatience = std::chrono::seconds(20);

// Polls predicate every millisecond; false when kPatience passed first.
template <class Predicate> bool waitUntil(Predicate &&predicate) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace concurrency_test
