/*
 * Tests loading component files from disk and what makes the loader turn one away. Most cases copy
 * a prebuilt component into a fresh temporary folder, alter the copy, and register it through a
 * reference taken from a folder listing. The test components count their registrations, which
 * shows whether any of a file's code registered something, even when an error came back. That
 * count lasts across tests, so comparisons are made with its value just before the call.
 */
#include "platform/movies/ComponentFiles.h"

#include "platform/movies/ComponentCalls.h"
#include "platform/toolbox/FSIterator.h"
#include "tests/plugins/components/TestComponent.h"
#include "tests/support/ComponentFileCopies.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
namespace test = tessik::testing::components;
using tessik::testing::copyComponentFile;
using tessik::testing::testComponentRegistrations;

namespace {

// The reference a folder iterator gives for the entry name of folder: the
// entry itself, a link not followed.
FSRef entryOf(const fs::path &folder, const std::string &name) {
    FSRef container{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(folder.c_str()), &container, nullptr), noErr);
    FSIterator iterator = nullptr;
    EXPECT_EQ(FSOpenIterator(&container, kFSIterateFlat, &iterator), noErr);
    FSRef entry{};
    ItemCount count = 0;
    // Fetches one entry at a time; an error or a count of 0 ends the listing.
    while (FSGetCatalogInfoBulk(iterator, 1, &count, nullptr, kFSCatInfoNone, nullptr, &entry, nullptr, nullptr) ==
               noErr &&
           count == 1) {
        if (fs::path(entry.path).filename() == name) {
            break;
        }
        // Clears an entry with another name, so that an empty path after the loop means the name
        // was never found.
        entry = FSRef{};
    }
    // Reached after a match as well as at the end of the listing, so the iterator is closed either
    // way.
    EXPECT_EQ(FSCloseIterator(iterator), noErr);
    EXPECT_NE(entry.path[0], '\0') << name << " is not listed";
    return entry;
}

class ComponentFiles : public tessik::testing::TemporaryFolderTest {
  protected:
    // Goes through entryOf so that a linked component arrives as the link itself, which the link
    // cases below depend on.
    OSErr registerEntry(const fs::path &folder, const std::string &name) {
        const FSRef entry = entryOf(folder, name);
        return RegisterComponentFileRef(&entry, 0);
    }
};

TEST_F(ComponentFiles, AGoodFileRegistersItsComponentsOnce) {
    const fs::path folder = fs::path(m_folder) / "components";
    copyComponentFile("Good", folder, "Good");
    const int before = testComponentRegistrations();
    ASSERT_EQ(registerEntry(folder, "Good.component"), noErr);
    EXPECT_EQ(testComponentRegistrations(), before + 1);
    ComponentInstance instance = OpenDefaultComponent(test::kType, test::kSubType);
    ASSERT_NE(instance, nullptr);
    // The version can only come from the loaded component, so its code is really being called.
    EXPECT_EQ(GetComponentVersion(instance), test::kVersion);
    EXPECT_EQ(CloseComponent(instance), noErr);

    // Registering the same file again succeeds but must not run its registration a second time.
    EXPECT_EQ(registerEntry(folder, "Good.component"), noErr);
    EXPECT_EQ(testComponentRegistrations(), before + 1) << "the file is loaded once";
}

TEST_F(ComponentFiles, FilesThatAnyoneElseCouldHaveChangedAreNotLoaded) {
    const auto chmod = [](const fs::path &path, int mode) { fs::permissions(path, fs::perms(mode)); };
    // Every case damages one thing in an otherwise good copy, at a different level from the folder
    // above down to the object. In the modes, the second digit is the group's and the third
    // everyone else's, and a 2 within a digit allows writing: 0775 opens a folder to the group,
    // 0757 to others.
    const struct Case {
        const char *what;
        std::function<void(const fs::path &component, const fs::path &outside)> spoil;
    } cases[] = {
        {"group-writable folder", [&](const fs::path &c, const fs::path &) { chmod(c, 0775); }},
        {"other-writable Contents", [&](const fs::path &c, const fs::path &) { chmod(c / "Contents", 0757); }},
        {"group-writable Info.plist",
         [&](const fs::path &c, const fs::path &) { chmod(c / "Contents" / "Info.plist", 0664); }},
        {"group-writable code folder",
         [&](const fs::path &c, const fs::path &) { chmod(c / "Contents" / "Tervo", 0775); }},
        {"group-writable object",
         [&](const fs::path &c, const fs::path &) { chmod(c / "Contents" / "Tervo" / "Spoilt", 0775); }},
        {"group-writable folder above", [&](const fs::path &c, const fs::path &) { chmod(c.parent_path(), 0775); }},
        {"object linked to a good one outside",
         [&](const fs::path &c, const fs::path &outside) {
             // The link leads to an intact object with safe permissions, so the link itself must
             // be the reason for refusal.
             const fs::path object = c / "Contents" / "Tervo" / "Spoilt";
             fs::remove(object);
             fs::create_symlink(outside / "Contents" / "Tervo" / "Spoilt", object);
         }},
        {"folder linked to a good one outside",
         [&](const fs::path &c, const fs::path &outside) {
             // Here the whole component folder is the link, again to an intact copy.
             fs::remove_all(c);
             fs::create_symlink(outside, c);
         }},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps one case's permissions from spoiling the next, and no
        // earlier file can be mistaken for this one.
        const fs::path folder = fs::path(m_folder) / ("case" + std::to_string(++index));
        const fs::path component = copyComponentFile("Good", folder, "Spoilt");
        const fs::path outside = copyComponentFile("Good", folder.string() + "-outside", "Spoilt");
        c.spoil(component, outside);
        const int before = testComponentRegistrations();
        EXPECT_EQ(registerEntry(folder, "Spoilt.component"), permErr);
        // Refusal has to come before the component can register anything, not just end in an
        // error.
        EXPECT_EQ(testComponentRegistrations(), before);
    }
}

TEST_F(ComponentFiles, AnotherUsersFileIsNotLoaded) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const fs::path folder = fs::path(m_folder) / "components";
    const fs::path component = copyComponentFile("Good", folder, "Theirs");
    // The object alone changes hands; the folders around it still belong to the user running the
    // test.
    ASSERT_EQ(chown((component / "Contents" / "Tervo" / "Theirs").c_str(), 65534, 65534), 0);
    const int before = testComponentRegistrations();
    EXPECT_EQ(registerEntry(folder, "Theirs.component"), permErr);
    EXPECT_EQ(testComponentRegistrations(), before);
}

TEST_F(ComponentFiles, WhatIsNoLoadableComponentFile) {
    // Tells apart the ways a file can fail: code without the entry point, an object that is no
    // code, a missing object and a missing Info.plist. The last two share one error.
    const struct Case {
        const char *built;
        std::function<void(const fs::path &component)> change;
        OSErr status;
    } cases[] = {
        {"NoMain", [](const fs::path &) {}, componentDllEntryNotFoundErr},
        {"Good",
         [](const fs::path &c) { std::ofstream(c / "Contents" / "Tervo" / "Other", std::ios::trunc) << "no code"; },
         componentDllLoadErr},
        {"Good", [](const fs::path &c) { fs::remove(c / "Contents" / "Tervo" / "Other"); }, fnfErr},
        {"Good", [](const fs::path &c) { fs::remove(c / "Contents" / "Info.plist"); }, fnfErr},
    };
    int index = 0;
    for (const Case &c : cases) {
        // The trace shows the index before it is raised, so trace 0 belongs to folder case1.
        SCOPED_TRACE(index);
        const fs::path folder = fs::path(m_folder) / ("case" + std::to_string(++index));
        c.change(copyComponentFile(c.built, folder, "Other"));
        const int before = testComponentRegistrations();
        EXPECT_EQ(registerEntry(folder, "Other.component"), c.status);
        EXPECT_EQ(testComponentRegistrations(), before);
    }
    const fs::path folder = fs::path(m_folder) / "named";
    // The contents are those of a good component, which leaves the changed extension as the cause
    // of the error.
    fs::rename(copyComponentFile("Good", folder, "Other"), folder / "Other.bundle");
    EXPECT_EQ(registerEntry(folder, "Other.bundle"), paramErr);
    EXPECT_EQ(RegisterComponentFileRef(nullptr, 0), paramErr);
}

} // namespace
