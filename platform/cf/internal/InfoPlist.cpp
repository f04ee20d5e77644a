#include "platform/cf/internal/InfoPlist.h"

#include "platform/cf/CFXMLTree.h"
#include "platform/internal/FileContents.h"

#include <vector>

namespace platform::cf {

namespace {

std::string utf8Of(CFStringRef string) {
    const char *text = string != nullptr ? CFStringGetCStringPtr(string, kCFStringEncodingUTF8) : nullptr;
    return text != nullptr ? text : "";
}

bool isElement(CFXMLTreeRef tree, const char *name) {
    const CFXMLNodeRef node = CFXMLTreeGetNode(tree);
    return CFXMLNodeGetTypeCode(node) == kCFXMLNodeTypeElement && utf8Of(CFXMLNodeGetString(node)) == name;
}

// The element children of tree, in order.
std::vector<CFXMLTreeRef> elementsOf(CFXMLTreeRef tree) {
    std::vector<CFXMLTreeRef> elements;
    for (CFIndex i = 0; i < CFTreeGetChildCount(tree); ++i) {
        CFXMLTreeRef child = CFTreeGetChildAtIndex(tree, i);
        if (CFXMLNodeGetTypeCode(CFXMLTreeGetNode(child)) == kCFXMLNodeTypeElement) {
            elements.push_back(child);
        }
    }
    return elements;
}

CFXMLTreeRef firstElementNamed(CFXMLTreeRef tree, const char *name) {
    for (CFXMLTreeRef element : elementsOf(tree)) {
        if (isElement(element, name)) {
            return element;
        }
    }
    return nullptr;
}

// The text and CDATA of an element, joined.
std::string textOf(CFXMLTreeRef element) {
    std::string text;
    for (CFIndex i = 0; i < CFTreeGetChildCount(element); ++i) {
        const CFXMLNodeRef node = CFXMLTreeGetNode(CFTreeGetChildAtIndex(element, i));
        const CFXMLNodeTypeCode type = CFXMLNodeGetTypeCode(node);
        if (type == kCFXMLNodeTypeText || type == kCFXMLNodeTypeCDATASection || type == kCFXMLNodeTypeWhitespace) {
            text += utf8Of(CFXMLNodeGetString(node));
        }
    }
    return text;
}

std::map<std::string, std::string> stringsOf(CFXMLTreeRef dictionary) {
    std::map<std::string, std::string> strings;
    const std::vector<CFXMLTreeRef> elements = elementsOf(dictionary);
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
        if (isElement(elements[i], "key")) {
            if (isElement(elements[i + 1], "string")) {
                strings.emplace(textOf(elements[i]), textOf(elements[i + 1]));
            }
            ++i;
        }
    }
    return strings;
}

CFXMLTreeRef parseFile(const std::string &path) {
    const std::optional<std::string> contents = readFileContents(path);
    if (!contents) {
        return nullptr;
    }
    const std::string &bytes = *contents;
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size()));
    CFXMLTreeRef tree =
        CFXMLTreeCreateFromData(nullptr, data, nullptr, kCFXMLParserSkipWhitespace, kCFXMLNodeCurrentVersion);
    CFRelease(data);
    return tree;
}

} // namespace

std::optional<std::map<std::string, std::string>> readInfoPlistStrings(const std::string &path) {
    CFXMLTreeRef document = parseFile(path);
    if (document == nullptr) {
        return std::nullopt;
    }
    std::optional<std::map<std::string, std::string>> strings;
    const CFXMLTreeRef plist = firstElementNamed(document, "plist");
    const CFXMLTreeRef dictionary = plist != nullptr ? firstElementNamed(plist, "dict") : nullptr;
    if (dictionary != nullptr) {
        strings = stringsOf(dictionary);
    }
    CFRelease(document);
    return strings;
}

} // namespace platform::cf
