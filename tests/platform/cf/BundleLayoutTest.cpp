/*
 * Checks how a bundle is found from the path of a program, and how the program's path is built
 * from the bundle. Only path text is compared; no files are needed.
 */
#include "platform/cf/BundleLayout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::cf::nearestBundleOf;
using platform::cf::outerBundleOf;

TEST(BundleLayout, TheNearestAndTheOuterBundleOfAPath) {
    // The nearest bundle needs the program directly in Contents/Tervo and a name before ".app".
    // The outer one is the outermost bundle, allows deeper folders, but isn't found for a relative
    // path.
    const struct {
        const char *path;
        std::optional<std::string> nearest;
        std::optional<std::string> outer;
    } cases[] = {
        {"/x/A.app/Contents/Tervo/A", "/x/A.app", "/x/A.app"},
        {"/x/A.app/Contents/PlugIns/B.app/Contents/Tervo/B", "/x/A.app/Contents/PlugIns/B.app", "/x/A.app"},
        {"/x/A.app/Contents/Tervo/sub/A", std::nullopt, "/x/A.app"},
        {"/x/.app/Contents/Tervo/A", std::nullopt, "/x/.app"},
        {"/x/A/Contents/Tervo/A", std::nullopt, std::nullopt},
        {"/usr/bin/true", std::nullopt, std::nullopt},
        {"A.app/Contents/Tervo/A", "A.app", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(nearestBundleOf(c.path), c.nearest) << c.path;
        EXPECT_EQ(outerBundleOf(c.path), c.outer) << c.path;
    }
    EXPECT_EQ(platform::cf::bundleCodePath("/x/A.app", "A"), "/x/A.app/Contents/Tervo/A");
}
