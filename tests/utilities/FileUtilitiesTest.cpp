#include "tessik/utilities/FileUtilities.h"

#include "tessik/base/CException.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Exceptions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using tessik::testing::thrown;

using namespace tessik;
using namespace tessik::testing;

namespace {

CStringRef utf8(const std::string &text) { return CStringRef(new CString(text.c_str(), kCFStringEncodingUTF8)); }

std::string text(const CStringRef &string) { return string.isNull() ? "(null)" : string->getUTF8Ptr(); }

class FileUtilitiesTest : public TemporaryFolderTest {
  protected:
    // Runs body in a child whose HOME is a fresh folder; the child's exit
    // status tells whether every expectation held.
    void withHome(const std::function<bool(const std::string &home)> &body) {
        const std::string home = m_folder + "/home";
        std::filesystem::create_directory(home);
        CChildProcess child([&] {
            setenv("HOME", home.c_str(), 1);
            _exit(body(home) ? 0 : 1);
        });
        const int status = child.reap();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

TEST_F(FileUtilitiesTest, TemporaryNames) {
    unsetenv("TMPDIR");
    const std::string first = text(FileUtilities::generateTemporaryFileName(utf8(m_folder), utf8("clip-%s.mov")));
    const std::string second = text(FileUtilities::generateTemporaryFileName(utf8(m_folder), utf8("clip-%s.mov")));
    const std::string prefix = m_folder + "/clip-";
    ASSERT_EQ(first.size(), prefix.size() + 36 + 4);
    EXPECT_EQ(first.substr(0, prefix.size()), prefix);
    EXPECT_EQ(first.substr(first.size() - 4), ".mov");
    EXPECT_NE(first, second);
    const std::string plain = text(FileUtilities::generateTemporaryFileName(utf8(m_folder), CStringRef()));
    EXPECT_EQ(plain.substr(0, m_folder.size() + 1), m_folder + "/");
    EXPECT_FALSE(std::filesystem::exists(plain));
    // The format is the caller's text, never a printf format.
    const std::string odd = text(FileUtilities::generateTemporaryFileName(utf8(m_folder), utf8("%d%n-%s")));
    EXPECT_EQ(odd.substr(m_folder.size() + 1, 5), "%d%n-");
    EXPECT_NE(thrown([&] { FileUtilities::generateTemporaryFileName(utf8(m_folder), utf8("fixed.mov")); }),
              "no exception");
}

TEST_F(FileUtilitiesTest, TemporaryFilesAreNewAndPrivate) {
    const std::string path = text(FileUtilities::createTemporaryFile(utf8(m_folder), utf8("take-%s.mov")));
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_NE(text(FileUtilities::createTemporaryFile(utf8(m_folder), utf8("take-%s.mov"))), path);
}

TEST_F(FileUtilitiesTest, FileSpecifications) {
    const std::string path = file("clip.mov", "x");
    FSSpec spec{};
    ASSERT_TRUE(FileUtilities::getFSSpecFromPath(utf8(path), &spec));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(spec.name + 1), spec.name[0]), "clip.mov");
    UInt8 back[PATH_MAX];
    ASSERT_EQ(FSSpecMakePath(&spec, back, sizeof back), noErr);
    EXPECT_EQ(std::filesystem::path(reinterpret_cast<const char *>(back)), std::filesystem::canonical(path));
    EXPECT_FALSE(FileUtilities::getFSSpecFromPath(utf8(m_folder + "/none/clip.mov"), &spec));
}

TEST_F(FileUtilitiesTest, DeletingByURL) {
    const std::string path = file("gone.mov", "x");
    FileUtilities::deleteURL(utf8("file://" + path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(thrown([&] { FileUtilities::deleteURL(utf8("file://" + path)); }),
              "0x03000000 failed to delete file file://" + path + ", error = " + std::to_string(ENOENT));
    const std::string kept = file("kept.mov", "x");
    for (const std::string &url : {"http://127.0.0.1" + kept, "file://otherhost" + kept}) {
        EXPECT_EQ(thrown([&] { FileUtilities::deleteURL(utf8(url)); }).substr(0, 11), "0x01000000 ") << url;
    }
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(FileUtilitiesTest, LocalFileURLsInTheMoviesFolder) {
    withHome([](const std::string &home) {
        const std::string url = text(FileUtilities::createLocalFileURL(utf8("file:///Volumes/Media/take1.mov")));
        struct stat status {};
        return url == "file://" + home + "/Movies/take1.mov" && stat((home + "/Movies").c_str(), &status) == 0 &&
               (status.st_mode & 0777) == 0755 &&
               text(FileUtilities::getMoviesDirectoryPath(false)) == home + "/Movies";
    });
    withHome([](const std::string &) {
        for (const char *url : {"file:///", "file:///a/..", "file:///a/%2E%2E", "file:///a/b%2Fc", "file:///a/b%00c",
                                "http://user:secret@host/a/."}) {
            const std::string failure = thrown([&] { FileUtilities::createLocalFileURL(utf8(url)); });
            if (failure == "no exception" || failure.find("secret") != std::string::npos) {
                return false;
            }
        }
        return true;
    });
}

TEST_F(FileUtilitiesTest, TheOpenDialogIsCancelled) {
    FSSpec spec{};
    EXPECT_EQ(FileUtilities::NavGetFileSpec(spec), userCanceledErr);
}

} // namespace
