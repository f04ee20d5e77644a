// How tests look at the CException an action throws: its description
// "0xKKKKKKKK message" (or "no exception"), the text a system error's
// message starts with, and expectations on kind, error number and message.
#pragma once

#include "tessik/base/CException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace tessik::testing {

inline std::string thrown(const std::function<void()> &action) {
    try {
        action();
    } catch (const tessik::CException &e) {
        char kind[16];
        std::snprintf(kind, sizeof kind, "0x%08x ", e.getKind().word());
        return kind + std::string(e.getMessage());
    }
    return "no exception";
}

// "System Error = <error> {<its text>}".
inline std::string systemErrorText(int error) {
    return "System Error = " + std::to_string(error) + " {" + std::strerror(error) + "}";
}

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

// Runs body and expects a CException of the given kind, error and message.
template <class Body> void expectException(Body &&body, uint32_t kind, long error, const std::string &message) {
    try {
        body();
        ADD_FAILURE() << "no exception; expected \"" << message << "\"";
    } catch (const tessik::CException &e) {
        EXPECT_EQ(e.getKind().word(), kind) << e.getMessage();
        EXPECT_EQ(e.getError(), error) << e.getMessage();
        EXPECT_EQ(std::string(e.getMessage()), message);
    }
}

} // namespace tessik::testing
