// Test helper: runs an action and describes the CException it throws as
// "0xKKKKKKKK message", or "no exception".
#pragma once

#include "tessik/base/CException.h"

#include <cstdio>
#include <functional>
#include <string>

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
