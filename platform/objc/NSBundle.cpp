/*
 * Opens bundle folders and loads their code on demand. initWithPath accepts a folder only when its
 * Contents/Info.plist parses to a dictionary, then records the paths and where the code lies.
 * principalClass later opens that code and keeps the factory found in it, so a bundle that is
 * never asked for its class loads nothing. The main bundle skips the Info.plist check and sets
 * only its paths, which leaves it without code to load.
 */
#include "platform/objc/NSBundle.h"

#include "platform/cf/BundleLayout.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/cf/CFURLAccess.h"
#include "platform/objc/NSString.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

constexpr char kPrincipalClassSymbol[] = "NSPrincipalClass";
constexpr char kConformanceSymbolPrefix[] = "NSPrincipalClassConformsTo";

bool isDirectory(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether the file reads as a property list whose top is a dictionary.
bool holdsPropertyListDictionary(const std::string &path) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                           static_cast<CFIndex>(path.size()), false);
    CFDataRef data = nullptr;
    const bool read =
        url != nullptr && CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, nullptr);
    // Each result is released as soon as the next step no longer needs it; the null checks cover
    // whatever a failed step did not produce.
    if (url != nullptr) {
        CFRelease(url);
    }
    CFPropertyListRef list =
        read ? CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr) : nullptr;
    if (data != nullptr) {
        CFRelease(data);
    }
    const bool isDictionary = list != nullptr && CFGetTypeID(list) == CFDictionaryGetTypeID();
    if (list != nullptr) {
        CFRelease(list);
    }
    return isDictionary;
}

bool isRegularFile(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string lastComponent(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutLastComponent(const std::string &path) {
    const auto slash = path.rfind('/');
    // "/usr/bin/tool" gives "/usr/bin", "/tool" gives "/", and a bare "tool" gives ".".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string withoutExtension(const std::string &name) {
    const auto dot = name.rfind('.');
    // Only the last extension goes, so "a.b.app" gives "a.b"; a name whose only dot comes first,
    // such as ".hidden", is kept whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The folder of an application bundle holding the executable, or else the
// executable's own folder.
std::string mainBundlePath() {
    char executable[PATH_MAX];
    if (realpath("/proc/self/exe", executable) == nullptr) {
        return ".";
    }
    return platform::cf::nearestBundleOf(executable).value_or(withoutLastComponent(executable));
}

} // namespace

bool NSBundleClass::conformsToProtocol(const char *protocol) const {
    if (protocol == nullptr) {
        return false;
    }
    const std::string marker = std::string(kConformanceSymbolPrefix) + protocol;
    // Only the presence of the symbol counts, not what it points at: protocol "Foo" looks for
    // "NSPrincipalClassConformsToFoo".
    return dlsym(m_code, marker.c_str()) != nullptr;
}

NSBundle *NSBundle::alloc() { return new NSBundle; }

NSBundle::~NSBundle() {
    // principalClass sets this to -1 once the code has loaded, so only a descriptor without loaded
    // code is closed here.
    if (m_codeDescriptor >= 0) {
        close(m_codeDescriptor);
    }
    if (m_path != nullptr) {
        m_path->release();
    }
    if (m_plugInsPath != nullptr) {
        m_plugInsPath->release();
    }
}

NSBundle *NSBundle::initWithPath(const NSString *path) {
    NSBundle *bundle = initWithPath(path, -1);
    // On failure the other overload has already released this object, so no member may be touched
    // unless bundle is non-null.
    if (bundle != nullptr) {
        const std::string folder = m_path->utf8();
        m_codePath = platform::cf::bundleCodePath(folder, withoutExtension(lastComponent(folder)));
    }
    return bundle;
}

NSBundle *NSBundle::initWithPath(const NSString *path, int codeDescriptor) {
    // Stored before the checks, so that when one fails and release() destroys the object, the
    // destructor closes the descriptor.
    m_codeDescriptor = codeDescriptor;
    const char *text = path == nullptr ? nullptr : path->utf8();
    if (text == nullptr || !isDirectory(text) ||
        !holdsPropertyListDictionary(std::string(text) + "/Contents/Info.plist")) {
        release();
        return nullptr;
    }
    setPath(text);
    if (codeDescriptor >= 0) {
        // Descriptor 7 gives "/proc/self/fd/7", which leads to the open file even if its original
        // path now names another.
        m_codePath = "/proc/self/fd/" + std::to_string(codeDescriptor);
    }
    return this;
}

NSBundle *NSBundle::mainBundle() {
    static NSBundle *const bundle = [] {
        auto *main = new NSBundle;
        main->setPath(mainBundlePath());
        return main;
    }();
    return bundle;
}

void NSBundle::setPath(const std::string &path) {
    // Each string arrives with a reference that the bundle owns and its destructor releases.
    m_path = NSString::stringWithCString(path.c_str());
    m_plugInsPath = NSString::stringWithCString((path + "/Contents/PlugIns").c_str());
}

const NSBundleClass *NSBundle::principalClass() {
    if (!m_codeLoaded && !m_codePath.empty()) {
        // Set before the attempt, so the flag means "tried" and a failed load is not repeated on
        // later calls.
        m_codeLoaded = true;
        // Never closed: instances of the bundle's classes may outlive the bundle.
        void *handle = isRegularFile(m_codePath) ? dlopen(m_codePath.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
        // The loader knows loaded code by the name it was opened under: the
        // descriptor of loaded code stays open, so no other code ever gets
        // its number, and so its name.
        if (handle != nullptr) {
            m_codeDescriptor = -1;
        }
        auto factory = handle == nullptr
                           ? nullptr
                           : reinterpret_cast<NSBundleClass::Factory>(dlsym(handle, kPrincipalClassSymbol));
        // Code that opens but exports no factory stays loaded, and the result remains null.
        if (factory != nullptr) {
            m_principalClass = std::make_unique<NSBundleClass>(handle, factory);
        }
    }
    return m_principalClass.get();
}
