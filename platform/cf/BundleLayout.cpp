/*
 * Finds the bundle a path belongs to, and builds code paths, by text alone: the disk is never
 * consulted, so an answer does not prove that the folder exists.
 */
#include "platform/cf/BundleLayout.h"

namespace platform::cf {

namespace {
constexpr std::string_view kApplicationExtension = ".app";
} // namespace

std::optional<std::string> nearestBundleOf(const std::string &path) {
    const size_t at = path.rfind(kBundleCodeFolder);
    // A further '/' after the code folder means the path lies deeper than directly inside it.
    if (at == std::string::npos || path.find('/', at + kBundleCodeFolder.size()) != std::string::npos) {
        return std::nullopt;
    }
    const std::string bundle = path.substr(0, at);
    const size_t nameStart = bundle.rfind('/') + 1;
    // The suffix test comes first so that the subtraction cannot wrap. For "/x/A.app" the name
    // starts at 3, before 4, and passes; for "/x/.app" both are 3 and it is refused.
    if (!bundle.ends_with(kApplicationExtension) || nameStart >= bundle.size() - kApplicationExtension.size()) {
        return std::nullopt;
    }
    return bundle;
}

std::optional<std::string> outerBundleOf(const std::string &path) {
    if (path.find(std::string(kApplicationExtension) + std::string(kBundleCodeFolder)) == std::string::npos) {
        return std::nullopt;
    }
    const size_t slash = path.find('/');
    // Searching from the first slash makes "A.app/Contents/Tervo/A" give nothing, since its only
    // ".app" lies before that slash.
    const size_t app = path.find(std::string(kApplicationExtension) + "/", slash);
    if (app == std::string::npos) {
        return std::nullopt;
    }
    return path.substr(slash, app + kApplicationExtension.size() - slash);
}

std::string bundleCodePath(const std::string &bundle, const std::string &name) {
    return bundle + std::string(kBundleCodeFolder) + name;
}

} // namespace platform::cf
