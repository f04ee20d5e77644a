/*
 * Loads a property list file and copies the string entries of its top dictionary into a standard
 * map, so the result outlives the list it came from. A dictionary without any strings gives an
 * empty map, which callers can tell from the nothing of a failure.
 */
#include "platform/cf/internal/InfoPlist.h"

#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/cf/internal/Data.h"
#include "platform/internal/FileContents.h"
#include "platform/objc/NSString.h"

namespace platform::cf {

std::optional<std::map<std::string, std::string>> readInfoPlistStrings(const std::string &path) {
    std::optional<std::string> contents = readFileContents(path);
    if (!contents) {
        return std::nullopt;
    }
    CFDataRef data = new Data(std::move(*contents));
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
    CFRelease(data);
    if (list == nullptr) {
        return std::nullopt;
    }
    std::optional<std::map<std::string, std::string>> strings;
    if (CFGetTypeID(list) == CFDictionaryGetTypeID()) {
        strings.emplace();
        for (const auto &[key, value] : static_cast<CFDictionaryRef>(list)->entries()) {
            // The key is cast unchecked because the XML reader makes keys as strings, while a
            // value may be of another type.
            const auto *name = static_cast<const NSString *>(key);
            const auto *text = dynamic_cast<const NSString *>(value);
            if (text != nullptr && name->utf8() != nullptr && text->utf8() != nullptr) {
                strings->emplace(name->utf8(), text->utf8());
            }
        }
    }
    CFRelease(list);
    return strings;
}

} // namespace platform::cf
