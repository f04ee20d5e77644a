// Splits captured text into its lines (without the line feeds).
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace tessik::testing {

inline std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace tessik::testing
