// Helpers shared by the concurrency tests: exception checks and polling with
// a generous limit.
#pragma once

#include "tessik/base/CException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace concurrency_test {

// Long enough for a loaded machine; tests that wait this long have failed.
constexpr auto kPatience = std::chrono::seconds(20);

// Runs body and expects a CException of the given kind and message.
template <class Body> void expectException(Body &&body, uint32_t kind, const std::string &message) {
    try {
        body();
        ADD_FAILURE() << "no exception; expected \"" << message << "\"";
    } catch (const tessik::CException &e) {
        EXPECT_EQ(e.getKind().word(), kind) << e.getMessage();
        EXPECT_EQ(std::string(e.getMessage()), message);
    }
}

// The message a system error starts with.
inline std::string systemErrorText(int error) {
    return "System Error = " + std::to_string(error) + " {" + std::strerror(error) + "}";
}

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
