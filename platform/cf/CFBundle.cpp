#include "platform/cf/CFBundle.h"

#include "platform/cf/BundleLayout.h"
#include "platform/cf/internal/InfoPlist.h"
#include "platform/cf/internal/StringsTable.h"
#include "platform/internal/CFObject.h"
#include "platform/internal/FileContents.h"
#include "platform/internal/Misuse.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

using platform::CFObject;

constexpr UInt32 kUnknownCode = 0x3f3f3f3f; // '????'
constexpr size_t kMostTableBytes = 16 * 1024 * 1024;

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
        m_developmentRegion = value("CFBundleDevelopmentRegion");
    }
    ~Bundle() override;

    CFTypeID typeID() const override { return platform::kBundleTypeID; }
    std::string description() const override { return "CFBundle " + m_path; }

    CFStringRef identifier() const { return m_identifier; }
    UInt32 type() const { return m_type; }
    UInt32 creator() const { return m_creator; }
    std::string executablePath() const {
        return m_executable.empty() ? std::string() : platform::cf::bundleCodePath(m_path, m_executable);
    }
    const std::string &path() const { return m_path; }
    const std::string &developmentRegion() const { return m_developmentRegion; }

  private:
    const std::string m_path;
    CFStringRef m_identifier = nullptr;
    UInt32 m_type = kUnknownCode;
    UInt32 m_creator = kUnknownCode;
    std::string m_executable;
    std::string m_developmentRegion;
};

// The living bundles that have an identifier, oldest first, for
// CFBundleGetBundleWithIdentifier; each leaves as it is destroyed.
struct BundleRegistry {
    std::mutex mutex;
    std::vector<const Bundle *> bundles;
};

BundleRegistry &registry() {
    static BundleRegistry *instance = new BundleRegistry; // outlives every bundle
    return *instance;
}

void registerBundle(const Bundle *bundle) {
    if (bundle->identifier() != nullptr) {
        const std::lock_guard lock(registry().mutex);
        registry().bundles.push_back(bundle);
    }
}

Bundle::~Bundle() {
    if (m_identifier != nullptr) {
        {
            const std::lock_guard lock(registry().mutex);
            std::erase(registry().bundles, this);
        }
        CFRelease(m_identifier);
    }
}

CFBundleRef asRef(const Bundle *bundle) {
    return reinterpret_cast<CFBundleRef>(static_cast<CFObject *>(const_cast<Bundle *>(bundle)));
}

// A language may name only a folder beside the others.
bool isLanguageName(const std::string &name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The language, then the language without its region.
void addLanguage(std::vector<std::string> &languages, std::string name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX" || !isLanguageName(name)) {
        return;
    }
    languages.push_back(name);
    const size_t region = name.find('_');
    if (region != std::string::npos) {
        languages.push_back(name.substr(0, region));
    }
}

std::vector<std::string> preferredLanguages(const std::string &developmentRegion) {
    std::vector<std::string> languages;
    if (const char *list = std::getenv("LANGUAGE"); list != nullptr) {
        const std::string entries = list;
        size_t start = 0;
        while (start <= entries.size()) {
            const size_t end = std::min(entries.find(':', start), entries.size());
            addLanguage(languages, entries.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *locale = std::getenv(variable);
        if (locale != nullptr && *locale != '\0') {
            addLanguage(languages, locale);
            break;
        }
    }
    addLanguage(languages, developmentRegion);
    languages.push_back("en");
    return languages;
}

// The key's value in the first table of the preferred languages that holds
// it.
std::optional<std::string> localizedValue(const Bundle &bundle, const std::string &key, const std::string &table) {
    for (const std::string &language : preferredLanguages(bundle.developmentRegion())) {
        const std::optional<std::string> bytes = platform::readRegularFile(
            bundle.path() + "/Contents/Resources/" + language + ".lproj/" + table + ".strings", kMostTableBytes);
        if (!bytes) {
            continue;
        }
        const std::map<std::string, std::string> pairs = platform::cf::parseStringsTable(*bytes);
        if (const auto found = pairs.find(key); found != pairs.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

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
    registerBundle(bundle);
    return asRef(bundle);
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

CFBundleRef CFBundleGetMainBundle(void) {
    static const CFBundleRef mainBundle = [] {
        std::error_code error;
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::string path =
            platform::cf::nearestBundleOf(executable.string()).value_or(executable.parent_path().string());
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                               static_cast<CFIndex>(path.size()), true);
        CFBundleRef bundle = url != nullptr ? CFBundleCreate(nullptr, url) : nullptr;
        if (url != nullptr) {
            CFRelease(url);
        }
        return bundle;
    }();
    return mainBundle;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
    if (bundleID == nullptr) {
        platform::stopOnMisuse("CFBundleGetBundleWithIdentifier", "called with NULL");
    }
    CFBundleRef main = CFBundleGetMainBundle();
    if (main != nullptr && CFBundleGetIdentifier(main) != nullptr &&
        CFStringCompare(CFBundleGetIdentifier(main), bundleID, 0) == kCFCompareEqualTo) {
        return main;
    }
    const std::lock_guard lock(registry().mutex);
    for (const Bundle *bundle : registry().bundles) {
        if (CFStringCompare(bundle->identifier(), bundleID, 0) == kCFCompareEqualTo) {
            return asRef(bundle);
        }
    }
    return nullptr;
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName) {
    const Bundle &of = bundleOf(bundle, "CFBundleCopyLocalizedString");
    if (key == nullptr) {
        platform::stopOnMisuse("CFBundleCopyLocalizedString", "called with a NULL key");
    }
    const std::string table = tableName != nullptr ? utf8Of(tableName) : "Localizable";
    if (table.find('/') == std::string::npos && !table.empty()) {
        if (const std::optional<std::string> found = localizedValue(of, utf8Of(key), table)) {
            return stringFromUTF8(*found);
        }
    }
    return static_cast<CFStringRef>(CFRetain(value != nullptr && CFStringGetLength(value) > 0 ? value : key));
}
