/*
 * Picks the computer's name from the first source that gives one: a name set through the internal
 * hook, then the machine-info file, then the host name. Only the hook's name is kept between
 * calls, without a lock; otherwise each call reads the system again.
 */
#include "platform/toolbox/MachineName.h"

#include "platform/toolbox/internal/MachineNameHook.h"

#include <climits>
#include <fstream>
#include <unistd.h>

namespace {

std::optional<std::string> &machineNameOverride() {
    static std::optional<std::string> name;
    return name;
}

// The value of a machine-info line: quotes removed, escapes inside double
// quotes resolved.
std::string unquote(const std::string &value) {
    // A lone quote character or ends that do not match leave the value as it is.
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front()) {
        return value;
    }
    const std::string inner = value.substr(1, value.size() - 2);
    if (value.front() == '\'') {
        return inner;
    }
    std::string text;
    for (size_t i = 0; i < inner.size(); ++i) {
        // The backslash is dropped and the next character kept literally, so \n becomes n; a
        // backslash at the very end stays.
        if (inner[i] == '\\' && i + 1 < inner.size()) {
            ++i;
        }
        text += inner[i];
    }
    return text;
}

std::string prettyHostName() {
    std::ifstream file("/etc/machine-info");
    const std::string key = "PRETTY_HOSTNAME=";
    std::string name;
    for (std::string line; std::getline(file, line);) {
        // A later matching line replaces an earlier one; a file that cannot be opened leaves the
        // name empty.
        if (line.compare(0, key.size(), key) == 0) {
            name = unquote(line.substr(key.size()));
        }
    }
    return name;
}

std::string shortHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back, so the zero-filled buffer stays terminated even when the name is
    // cut.
    if (gethostname(name, sizeof name - 1) != 0) {
        return "";
    }
    const std::string full = name;
    // Without a dot, find gives npos and substr keeps the whole name.
    return full.substr(0, full.find('.'));
}

} // namespace

void platform::toolbox::internal::setMachineName(std::optional<std::string> name) {
    machineNameOverride() = std::move(name);
}

CFStringRef CSCopyMachineName() {
    std::string name;
    // A name that is set but empty skips both lookups and gives null.
    if (machineNameOverride().has_value()) {
        name = *machineNameOverride();
    } else {
        name = prettyHostName();
        if (name.empty()) {
            name = shortHostName();
        }
    }
    return name.empty() ? nullptr : CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
}
