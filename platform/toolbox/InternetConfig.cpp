/*
 * Loads the preference file once into a map that the instance owns, and answers lookups from that
 * map alone. ICStart reads the file, ICGetPref copies values out, and ICStop frees the instance. A
 * later change to the file is therefore seen only by an instance started after it.
 */
#include "platform/toolbox/InternetConfig.h"

#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/cf/CFURLAccess.h"
#include "platform/internal/UserAccounts.h"
#include "platform/objc/NSString.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

struct OpaqueICInstance {
    std::map<std::string, std::string> strings;
};

namespace {

// The string values of the user's Internet preference file.
std::map<std::string, std::string> readPreferences() {
    std::map<std::string, std::string> strings;
    const std::string folder = platform::currentUserConfigFolder();
    if (folder.empty()) {
        return strings;
    }
    const std::string path = folder + "/tessik/InternetPreferences.plist";
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                           static_cast<CFIndex>(path.size()), false);
    CFDataRef data = nullptr;
    // An unreadable file is no error: the empty map goes back and ICStart still succeeds. The URL
    // has to be released on this way out as well.
    if (url == nullptr || !CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, nullptr)) {
        if (url != nullptr) {
            CFRelease(url);
        }
        return strings;
    }
    CFRelease(url);
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
    CFRelease(data);
    // The top level of a property list may be an array or a single value; these leave the map
    // empty, as does a list that could not be parsed.
    if (list != nullptr && CFGetTypeID(list) == CFDictionaryGetTypeID()) {
        for (const auto &[key, value] : static_cast<CFDictionaryRef>(list)->entries()) {
            const auto *name = static_cast<const NSString *>(key);
            // A value may be of another type, such as a number or an array; the cast then gives
            // null and the entry is left out.
            const auto *text = dynamic_cast<const NSString *>(value);
            if (text != nullptr && name->utf8() != nullptr && text->utf8() != nullptr) {
                // The map gets its own copies of both texts, so they outlast the list released
                // below.
                strings.emplace(name->utf8(), text->utf8());
            }
        }
    }
    if (list != nullptr) {
        CFRelease(list);
    }
    return strings;
}

} // namespace

OSStatus ICStart(ICInstance *inst, OSType) {
    if (inst == nullptr) {
        return icParamErr;
    }
    *inst = new OpaqueICInstance{readPreferences()};
    return noErr;
}

OSStatus ICStop(ICInstance inst) {
    if (inst == nullptr) {
        return icParamErr;
    }
    delete inst;
    return noErr;
}

OSStatus ICGetPref(ICInstance inst, ConstStr255Param key, ICAttr *attr, void *buf, long *size) {
    if (inst == nullptr || key == nullptr || buf == nullptr || size == nullptr || *size < 1) {
        return icParamErr;
    }
    // key[0] is the length, so the bytes 5, E, m, a, i, l look up "Email" and no terminating zero
    // is needed.
    const auto found = inst->strings.find(std::string(reinterpret_cast<const char *>(key + 1), key[0]));
    if (found == inst->strings.end()) {
        return icPrefNotFoundErr;
    }
    // One byte of the area goes to the length. A value of 20 bytes with *size 11 is cut to 10, and
    // *size comes back as 11; with *size 1 only a zero length byte is written.
    const size_t length = std::min({found->second.size(), size_t(255), size_t(*size - 1)});
    auto *bytes = static_cast<unsigned char *>(buf);
    bytes[0] = static_cast<unsigned char>(length);
    std::memcpy(bytes + 1, found->second.data(), length);
    *size = static_cast<long>(length + 1);
    if (attr != nullptr) {
        *attr = 0;
    }
    return noErr;
}
