/*
 * Turns the text of a process's smaps into a vector of regions. parseRegions goes through it line
 * by line: a mapping line starts a new region, and the figure lines after it add page counts to
 * that last region, so the order of the lines matters. A snapshot does this once and shares the
 * result; a task without one is parsed again at each call of regionsOf.
 */
#include "platform/mach/internal/TaskSnapshot.h"

#include "platform/mach/internal/PortNames.h"

#include <charconv>
#include <string_view>
#include <unistd.h>

namespace platform::mach {

namespace {

// Text that is no hexadecimal number, or one too large for Number, gives 0, as from_chars then
// leaves value alone.
template <typename Number> Number hexadecimal(std::string_view text) {
    Number value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

// Cuts the next word off the front of line; when no word is left the result is empty.
std::string_view nextWord(std::string_view &line) {
    const size_t start = std::min(line.find_first_not_of(' '), line.size());
    const size_t end = std::min(line.find(' ', start), line.size());
    const std::string_view word = line.substr(start, end - start);
    line.remove_prefix(end);
    return word;
}

// "start-end perms offset major:minor inode [path]"
bool parseMapping(std::string_view line, MappedRegion &region) {
    const std::string_view range = nextWord(line);
    const std::string_view permissions = nextWord(line);
    const std::string_view offset = nextWord(line);
    const std::string_view device = nextWord(line);
    const std::string_view inodeText = nextWord(line);
    const size_t dash = range.find('-');
    const size_t colon = device.find(':');
    if (dash == std::string_view::npos || colon == std::string_view::npos || permissions.size() < 4) {
        return false;
    }
    region.start = hexadecimal<vm_address_t>(range.substr(0, dash));
    region.end = hexadecimal<vm_address_t>(range.substr(dash + 1));
    region.readable = permissions[0] == 'r';
    region.writable = permissions[1] == 'w';
    region.executable = permissions[2] == 'x';
    region.shared = permissions[3] == 's';
    region.offset = hexadecimal<uint64_t>(offset);
    uint64_t inode = 0;
    std::from_chars(inodeText.data(), inodeText.data() + inodeText.size(), inode);
    if (inode == 0) {
        region.object = region.start;
    } else {
        // The top bit keeps file objects apart from anonymous addresses.
        const uint64_t major = hexadecimal<uint64_t>(device.substr(0, colon));
        const uint64_t minor = hexadecimal<uint64_t>(device.substr(colon + 1));
        // Below the top bit come 12 bits of major, 11 of minor and 40 of inode: device 08:02 with
        // inode 5 gives 0x8040020000000005.
        region.object = uintptr_t((uint64_t(1) << 63) | ((major & 0xFFF) << 51) | ((minor & 0x7FF) << 40) |
                                  (inode & ((uint64_t(1) << 40) - 1)));
    }
    return true;
}

// "Key:   N kB" lines of the mapping being read.
void parseFigure(std::string_view line, MappedRegion &region, natural_t pageKilobytes) {
    const size_t colon = line.find(':');
    const std::string_view key = line.substr(0, colon);
    std::string_view rest = line.substr(colon + 1);
    const std::string_view number = nextWord(rest);
    uint64_t kilobytes = 0;
    std::from_chars(number.data(), number.data() + number.size(), kilobytes);
    const natural_t pages = natural_t(kilobytes / pageKilobytes);
    if (key == "Rss") {
        region.residentPages = pages;
    } else if (key == "Shared_Clean" || key == "Shared_Dirty") {
        // Clean and dirty pages come on separate lines, so they are summed: 8 kB clean and 4 kB
        // dirty make 3 pages of 4 kB.
        region.sharedPages += pages;
    } else if (key == "Private_Clean" || key == "Private_Dirty") {
        region.privatePages += pages;
    }
}

Regions parseRegions(pid_t pid) {
    std::string smaps;
    if (platform::bsd::readProcessFile(pid, "smaps", smaps) != 0) {
        return nullptr;
    }
    const natural_t pageKilobytes = natural_t(sysconf(_SC_PAGESIZE) / 1024);
    auto regions = std::make_shared<std::vector<MappedRegion>>();
    std::string_view text = smaps;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        // Drops the newline too; the bound covers a last line without one.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Figure lines start with a capitalised key; mapping lines with an address.
        const size_t colon = line.find(':');
        const size_t space = line.find(' ');
        // "Rss:   12 kB" has its colon before the first space; in a mapping line the first colon
        // is in the device, after several spaces.
        if (colon != std::string_view::npos && (space == std::string_view::npos || colon < space)) {
            // Figures ahead of the first mapping have no region to go to, and back() needs a
            // vector that is not empty.
            if (!regions->empty()) {
                parseFigure(line, regions->back(), pageKilobytes);
            }
        } else if (MappedRegion region; parseMapping(line, region)) {
            regions->push_back(region);
        }
    }
    return regions;
}

} // namespace

Regions TaskSnapshot::regions() {
    // Callers that arrive together wait for the one parse. A failed read is kept as well: later
    // calls return null without trying again.
    std::call_once(m_parsed, [this] { m_regions = parseRegions(m_pid); });
    return m_regions;
}

Regions regionsOf(const PortEntry &task) {
    return task.snapshot != nullptr ? task.snapshot->regions() : parseRegions(task.pid);
}

} // namespace platform::mach
