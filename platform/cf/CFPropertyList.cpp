/*
 * Converts property lists from and to XML bytes by handing the work to the internal reader and
 * writer, then adapts their results to the C interface: optional text becomes a data object or
 * null, and an error text becomes a string object only when the caller asked for it.
 */
#include "platform/cf/CFPropertyList.h"

#include "platform/cf/internal/PropertyListReader.h"
#include "platform/cf/internal/PropertyListWriter.h"
#include "platform/internal/Misuse.h"

#include <string>

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef xmlData, CFOptionFlags,
                                                  CFStringRef *errorString) {
    if (xmlData == nullptr) {
        platform::stopOnMisuse("CFPropertyListCreateFromXMLData", "called with NULL");
    }
    std::string error;
    CFPropertyListRef list = platform::cf::readPropertyList(xmlData, error);
    // Success overwrites the caller's pointer with null, so it need not be set before the call.
    if (errorString != nullptr) {
        *errorString =
            list != nullptr ? nullptr : CFStringCreateWithCString(nullptr, error.c_str(), kCFStringEncodingUTF8);
    }
    return list;
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef, CFPropertyListRef propertyList) {
    if (propertyList == nullptr) {
        platform::stopOnMisuse("CFPropertyListCreateXMLData", "called with NULL");
    }
    const std::optional<std::string> text = platform::cf::writePropertyList(propertyList);
    return text ? CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(text->data()),
                               static_cast<CFIndex>(text->size()))
                : nullptr;
}
