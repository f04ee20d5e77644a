// Copies of the component files the build makes (tests/plugins/components),
// placed where a test needs them, and the count of what they registered.
#pragma once

#include "platform/movies/Components.h"
#include "tests/plugins/components/TestComponent.h"

#include <filesystem>
#include <string>

namespace tessik::testing {

// A copy of the built component file `built` in folder (made when missing,
// mode 0755) as as.component, its code renamed to match, with modes only
// the owner may write.
inline std::filesystem::path copyComponentFile(const std::string &built, const std::filesystem::path &folder,
                                               const std::string &as) {
    namespace fs = std::filesystem;
    const fs::path component = folder / (as + ".component");
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    fs::copy(fs::path(TESSIK_TEST_COMPONENTS) / (built + ".component"), component, fs::copy_options::recursive);
    fs::rename(component / "Contents" / "Tervo" / built, component / "Contents" / "Tervo" / as);
    for (const auto &entry : fs::recursive_directory_iterator(component)) {
        const bool code = entry.path().parent_path().filename() == "Tervo";
        fs::permissions(entry.path(), entry.is_directory() || code ? fs::perms(0755) : fs::perms(0644));
    }
    fs::permissions(component, fs::perms(0755));
    return component;
}

// How many components of the test component's description are registered.
inline int testComponentRegistrations() {
    const ComponentDescription looking{components::kType, components::kSubType, components::kManufacturer, 0, 0};
    int count = 0;
    for (Component found = FindNextComponent(nullptr, &looking); found != nullptr;
         found = FindNextComponent(found, &looking)) {
        ++count;
    }
    return count;
}

} // namespace tessik::testing
