/*
 * Lists real temporary folders through an iterator and compares the references it hands out with
 * what lstat and the path calls report. One test follows a listing from open to close and then
 * replaces a listed link; the other collects the refused arguments.
 */
#include "platform/toolbox/FSIterator.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

class FSIteratorTest : public tessik::testing::TemporaryFolderTest {
  protected:
    // A failed lookup is reported with its path, but the test goes on with the empty reference.
    FSRef refOf(const std::string &path) const {
        FSRef ref{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr) << path;
        return ref;
    }
};

TEST_F(FSIteratorTest, EntriesAreListedAsThemselvesLinksIncluded) {
    file("plain", "bytes");
    fs::create_directory(m_folder + "/folder");
    fs::create_symlink(m_folder + "/plain", m_folder + "/link");
    const FSRef container = refOf(m_folder);
    FSIterator iterator = nullptr;
    ASSERT_EQ(FSOpenIterator(&container, kFSIterateFlat, &iterator), noErr);
    std::map<std::string, FSRef> listed;
    FSRef refs[2];
    ItemCount count = 0;
    OSErr status = noErr;
    // The status that ends the listing can arrive together with entries, so each batch is stored
    // before the loop tests it. Here the calls give two entries with noErr, then one with
    // errFSNoMoreItems.
    while (status == noErr) {
        status = FSGetCatalogInfoBulk(iterator, 2, &count, nullptr, kFSCatInfoNone, nullptr, refs, nullptr, nullptr);
        for (ItemCount i = 0; i < count; ++i) {
            listed[fs::path(refs[i].path).filename()] = refs[i];
        }
    }
    EXPECT_EQ(status, errFSNoMoreItems);
    EXPECT_EQ(count, 1u) << "three entries in twos: the end comes with the last one";
    EXPECT_EQ(FSGetCatalogInfoBulk(iterator, 1, &count, nullptr, kFSCatInfoNone, nullptr, refs, nullptr, nullptr),
              errFSNoMoreItems);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(FSCloseIterator(iterator), noErr);

    ASSERT_EQ(listed.size(), 3u);
    for (const auto &[name, ref] : listed) {
        SCOPED_TRACE(name);
        UInt8 path[PATH_MAX];
        ASSERT_EQ(FSRefMakePath(&ref, path, sizeof path), noErr);
        EXPECT_EQ(reinterpret_cast<const char *>(path), m_folder + "/" + name);
        struct stat entry {};
        // lstat doesn't follow the link, so its own inode is compared and not that of "plain".
        ASSERT_EQ(lstat(ref.path, &entry), 0);
        EXPECT_EQ(ref.inode, entry.st_ino);
    }
    // The link's reference is the link, which a replaced link no longer is.
    fs::create_symlink(m_folder + "/folder", m_folder + "/new-link");
    // The new link is made while the old one still exists, so the two can't share an inode. After
    // the rename the path is valid but the recorded inode no longer fits.
    fs::rename(m_folder + "/new-link", m_folder + "/link");
    UInt8 path[PATH_MAX];
    EXPECT_EQ(FSRefMakePath(&listed["link"], path, sizeof path), fnfErr);
}

TEST_F(FSIteratorTest, WhatCannotBeIterated) {
    const FSRef plain = refOf(file("plain", "bytes"));
    const FSRef folder = refOf(m_folder);
    FSIterator iterator = nullptr;
    EXPECT_EQ(FSOpenIterator(&plain, kFSIterateFlat, &iterator), errFSNotAFolder);
    EXPECT_EQ(FSOpenIterator(&folder, 1, &iterator), paramErr);
    ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &iterator), noErr);
    FSRef ref{};
    ItemCount count = 0;
    FSCatalogInfo info{};
    // The bulk call refuses to fill in catalog info; the listing above asks for references alone.
    EXPECT_EQ(FSGetCatalogInfoBulk(iterator, 1, &count, nullptr, kFSCatInfoNodeID, &info, &ref, nullptr, nullptr),
              paramErr);
    EXPECT_EQ(FSCloseIterator(iterator), noErr);
    fs::remove_all(m_folder);
    // The reference was made while the folder existed, so opening has to notice that it is gone.
    EXPECT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &iterator), fnfErr);
}

} // namespace
