#include "platform/cf/CFBundle.h"

#include "platform/cf/internal/InfoPlist.h"
#include "platform/internal/CFObject.h"
#include "platform/internal/Misuse.h"

#include <map>
#include <sys/stat.h>

namespace {

using platform::CFObject;

constexpr UInt32 kUnknownCode = 0x3f3f3f3f; // '????'

std::string utf8Of(CFStringRef string) {
    const char *text = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    return text != nullptr ? text : "";
}

CFStringRef stringFromUTF8(const std::string &text) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// The four characters as a big-endian code, or '????'.
UInt32 codeOf(const std::string &text) {
    if (text.size() != 4) {
        return kUnknownCode;
    }
    return UInt32(UInt8(text[0])) << 24 | UInt32(UInt8(text[1])) << 16 | UInt32(UInt8(text[2])) << 8 |
           UInt32(UInt8(text[3]));
}

class Bundle : public CFObject {
  public:
    Bundle(std::string path, const std::map<std::string, std::string> &info) : m_path(std::move(path)) {
        auto value = [&info](const char *key) {
            const auto found = info.find(key);
            return found == info.end() ? std::string() : found->second;
        };
        if (info.count("CFBundleIdentifier") != 0) {
            m_identifier = stringFromUTF8(value("CFBundleIdentifier"));
        }
        m_type = codeOf(value("CFBundlePackageType"));
        m_creator = codeOf(value("CFBundleSignature"));
        m_executable = value("CFBundleExecutable");
    }
    ~Bundle() override {
        if (m_identifier != nullptr) {
            CFRelease(m_identifier);
        }
    }

    CFTypeID typeID() const override { return platform::kBundleTypeID; }
    std::string description() const override { return "CFBundle " + m_path; }

    CFStringRef identifier() const { return m_identifier; }
    UInt32 type() const { return m_type; }
    UInt32 creator() const { return m_creator; }
    std::string executablePath() const {
        return m_executable.empty() ? std::string() : m_path + "/Contents/Tervo/" + m_executable;
    }

  private:
    const std::string m_path;
    CFStringRef m_identifier = nullptr;
    UInt32 m_type = kUnknownCode;
    UInt32 m_creator = kUnknownCode;
    std::string m_executable;
};

const Bundle &bundleOf(CFBundleRef ref, const char *call) {
    if (ref == nullptr) {
        platform::stopOnMisuse(call, "called with NULL");
    }
    return *static_cast<const Bundle *>(reinterpret_cast<const CFObject *>(ref));
}

// The POSIX path of a file URL naming a folder; empty for anything else.
std::string folderPathOf(CFURLRef url) {
    CFStringRef scheme = CFURLCopyScheme(url);
    const bool isFile = scheme != nullptr && utf8Of(scheme) == "file";
    if (scheme != nullptr) {
        CFRelease(scheme);
    }
    CFStringRef path = isFile ? CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle) : nullptr;
    if (path == nullptr) {
        return std::string();
    }
    std::string folder = utf8Of(path);
    CFRelease(path);
    struct stat status {};
    return !folder.empty() && stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? folder : std::string();
}

} // namespace

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    if (bundleURL == nullptr) {
        platform::stopOnMisuse("CFBundleCreate", "called with NULL");
    }
    std::string folder = folderPathOf(bundleURL);
    if (folder.empty()) {
        return nullptr;
    }
    const auto info = platform::cf::readInfoPlistStrings(folder + "/Contents/Info.plist");
    auto *bundle = new Bundle(std::move(folder), info.value_or(std::map<std::string, std::string>()));
    return reinterpret_cast<CFBundleRef>(static_cast<CFObject *>(bundle));
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) { return bundleOf(bundle, "CFBundleGetIdentifier").identifier(); }

void CFBundleGetPackageInfo(CFBundleRef bundle, UInt32 *packageType, UInt32 *packageCreator) {
    const Bundle &of = bundleOf(bundle, "CFBundleGetPackageInfo");
    if (packageType != nullptr) {
        *packageType = of.type();
    }
    if (packageCreator != nullptr) {
        *packageCreator = of.creator();
    }
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
    const std::string path = bundleOf(bundle, "CFBundleCopyExecutableURL").executablePath();
    if (path.empty()) {
        return nullptr;
    }
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                   static_cast<CFIndex>(path.size()), false);
}
