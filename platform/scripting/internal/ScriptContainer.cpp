/*
 * Turns script source and compiled data into Script values and back. Decoding splits the container
 * into source and state, then passes the source through the same first-line parser that compiling
 * uses, so both routes accept the same scripts. Interpreter and argument are thus derived from the
 * source each time and not stored.
 */
#include "platform/scripting/internal/ScriptContainer.h"

#include <cstdint>

namespace platform::scripting::internal {

namespace {

constexpr std::string_view kMagic = "TSKSCPT1";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Highest byte first: 300 is written as 00 00 01 2C.
void putLength(std::string &out, size_t length) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>(static_cast<uint32_t>(length) >> shift);
    }
}

// The next length-prefixed part; nothing when the bytes end too soon.
std::optional<std::string> takePart(std::string_view &bytes) {
    if (bytes.size() < 4) {
        return std::nullopt;
    }
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        // The cast to unsigned keeps a byte of 0x80 or more from being sign-extended over the
        // bytes already gathered.
        length = length << 8 | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
    }
    bytes.remove_prefix(4);
    // substr would quietly shorten the part, so a length beyond the remaining bytes is refused
    // first.
    if (length > bytes.size()) {
        return std::nullopt;
    }
    std::string part(bytes.substr(0, length));
    bytes.remove_prefix(length);
    return part;
}

} // namespace

std::optional<Script> scriptFromSource(std::string source) {
    const std::string line = source.substr(0, source.find('\n'));
    if (line.size() < 3 || line.compare(0, 2, "#!") != 0 || line.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(line).substr(2);
    auto skipBlanks = [&rest] {
        // A carriage return counts as blank, so a first line ending in CR LF parses like one
        // ending in LF.
        while (!rest.empty() && (isBlank(rest.front()) || rest.front() == '\r')) {
            rest.remove_prefix(1);
        }
    };
    auto takeWord = [&rest] {
        size_t end = 0;
        while (end < rest.size() && !isBlank(rest[end]) && rest[end] != '\r') {
            ++end;
        }
        std::string word(rest.substr(0, end));
        rest.remove_prefix(end);
        return word;
    };
    skipBlanks();
    Script script;
    script.interpreter = takeWord();
    skipBlanks();
    if (!rest.empty()) {
        script.argument = takeWord();
        skipBlanks();
    }
    // Anything left is a second argument: "#!/usr/bin/env python3 -u" leaves "-u" and is refused.
    if (script.interpreter.empty() || script.interpreter.front() != '/' || !rest.empty()) {
        return std::nullopt;
    }
    script.source = std::move(source);
    return script;
}

std::string encodeContainer(const Script &script) {
    std::string out(kMagic);
    putLength(out, script.source.size());
    out += script.source;
    putLength(out, script.state.size());
    out += script.state;
    return out;
}

std::optional<Script> decodeContainer(std::string_view bytes) {
    if (bytes.substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    bytes.remove_prefix(kMagic.size());
    std::optional<std::string> source = takePart(bytes);
    // The state follows the source, so it is read only after the source was taken whole.
    std::optional<std::string> state = source ? takePart(bytes) : std::nullopt;
    if (!state || !bytes.empty()) {
        return std::nullopt;
    }
    std::optional<Script> script = scriptFromSource(std::move(*source));
    if (script) {
        script->state = std::move(*state);
    }
    return script;
}

} // namespace platform::scripting::internal
