// Fuzzes the XML tree parser and writer. The input is parsed as XML text
// twice, keeping and dropping whitespace-only text; each tree that results
// is written out, parsed again with the same option and must give an equal
// tree (the same nodes in the same places), and its second writing must be
// the same text. The same bytes go through the XML service's byte
// constructor, whose failure message shows the input.
#include "platform/cf/CFXMLTree.h"
#include "tessik/base/CException.h"
#include "tessik/xml/CXMLService.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

CFXMLTreeRef parse(const UInt8 *bytes, size_t size, CFOptionFlags options) {
    CFDataRef data = CFDataCreate(nullptr, bytes, static_cast<CFIndex>(size));
    CFXMLTreeRef tree = CFXMLTreeCreateFromData(nullptr, data, nullptr, options, kCFXMLNodeCurrentVersion);
    CFRelease(data);
    return tree;
}

std::string write(CFXMLTreeRef tree) {
    CFDataRef data = CFXMLTreeCreateXMLData(nullptr, tree);
    require(data != nullptr);
    std::string text(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                     static_cast<size_t>(CFDataGetLength(data)));
    CFRelease(data);
    return text;
}

// Equal nodes at every position of both trees, compared without recursing.
bool equalTrees(CFTreeRef first, CFTreeRef second) {
    std::vector<std::pair<CFTreeRef, CFTreeRef>> pending{{first, second}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        const CFIndex count = CFTreeGetChildCount(a);
        if (!CFEqual(CFXMLTreeGetNode(a), CFXMLTreeGetNode(b)) || count != CFTreeGetChildCount(b)) {
            return false;
        }
        for (CFIndex index = 0; index < count; ++index) {
            pending.emplace_back(CFTreeGetChildAtIndex(a, index), CFTreeGetChildAtIndex(b, index));
        }
    }
    return true;
}

void roundTrip(const UInt8 *bytes, size_t size, CFOptionFlags options) {
    CFXMLTreeRef tree = parse(bytes, size, options);
    if (tree == nullptr) {
        return;
    }
    const std::string text = write(tree);
    CFXMLTreeRef again = parse(reinterpret_cast<const UInt8 *>(text.data()), text.size(), options);
    require(again != nullptr);
    require(equalTrees(tree, again));
    require(write(again) == text);
    CFRelease(again);
    CFRelease(tree);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    roundTrip(data, size, kCFXMLParserNoOptions);
    roundTrip(data, size, kCFXMLParserSkipWhitespace);
    try {
        tessik::CXMLService service(reinterpret_cast<const char *>(data), static_cast<int>(size));
    } catch (const tessik::CException &) {
        // Text that is no XML is refused; the message must not read past it.
    }
    return 0;
}
