#include "platform/cf/CFPropertyList.h"

#include "platform/cf/internal/Misuse.h"
#include "platform/cf/internal/PropertyListReader.h"

#include <string>

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef xmlData, CFOptionFlags,
                                                  CFStringRef *errorString) {
    if (xmlData == nullptr) {
        platform::cf::stopOnMisuse("CFPropertyListCreateFromXMLData", "called with NULL");
    }
    std::string error;
    CFPropertyListRef list = platform::cf::readPropertyList(xmlData, error);
    if (errorString != nullptr) {
        *errorString =
            list != nullptr ? nullptr : CFStringCreateWithCString(nullptr, error.c_str(), kCFStringEncodingUTF8);
    }
    return list;
}
