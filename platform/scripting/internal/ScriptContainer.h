// A script of the generic scripting component: its source, what the first
// line names, and its persistent state; and the compiled-data container.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::scripting::internal {

struct Script {
    std::string source; // UTF-8
    std::string interpreter;
    std::optional<std::string> argument;
    std::string state;
    bool modified = false;
};

// The script of the source when its first line is "#!", an absolute path and
// at most one argument.
std::optional<Script> scriptFromSource(std::string source);
// "TSKSCPT1", then the source and the state, each after a 32-bit big-endian
// length.
std::string encodeContainer(const Script &script);
// The script a well-formed container holds; nothing for any other bytes.
std::optional<Script> decodeContainer(std::string_view bytes);

} // namespace platform::scripting::internal
