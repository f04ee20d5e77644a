#include "tessik/io/CFile.h"

#include "platform/cf/CFURLObject.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/io/support/CFileTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using cfile_test::recordLength;
using cfile_test::textOf;
using cfile_test::urlTextOf;
using tessik::CBufferRef;
using tessik::CFile;
using tessik::CStringRef;
using tessik::testing::TemporaryFolder;

namespace {

// The same cases on a disk folder (beside the test program, in the build
// tree) and on /dev/shm (tmpfs).
class CFileOnVolume : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        const std::string base = GetParam() == "disk" ? cfile_test::programFolder() : GetParam();
        if (!std::filesystem::is_directory(base)) {
            GTEST_SKIP() << base << " is not here";
        }
        m_folder = std::make_unique<TemporaryFolder>(base);
    }

    // A new file with the text; its URL text.
    std::string makeFile(const std::string &name, const std::string &text = "contents") {
        std::ofstream(m_folder->file(name)) << text;
        return urlTextOf(m_folder->file(name));
    }

    static CBufferRef recordOf(const std::string &url) {
        const tessik::CSharedObjectRef<CFile> file(new CFile(cfile_test::utf8(url)));
        return file->createRemoteData();
    }

    std::unique_ptr<TemporaryFolder> m_folder;
};

TEST_P(CFileOnVolume, RecordBytesResolveToTheSameFile) {
    const std::string url = makeFile("clip ü.mov");
    const CBufferRef record = recordOf(url);
    ASSERT_GE(record->getCapacity(), 6);
    EXPECT_EQ(record->getCapacity(), recordLength(record));
    EXPECT_EQ(std::string(record->getBufferPtr(), 4), std::string(4, '\0'));
    // Each call makes a new record.
    EXPECT_NE(recordOf(url).get(), record.get());

    const tessik::CSharedObjectRef<CFile> resolved(new CFile(record));
    EXPECT_TRUE(resolved->getFileURL().isNull());
    EXPECT_TRUE(resolved->makeLocalURL(false));
    EXPECT_EQ(textOf(resolved->getFileURL()), url);
    EXPECT_TRUE(resolved->makeLocalURL(true));
    EXPECT_EQ(textOf(resolved->getFileURL()), url);
}

TEST_P(CFileOnVolume, ARenameWithinTheFolderIsFollowed) {
    const CBufferRef record = recordOf(makeFile("before.mov"));
    std::filesystem::rename(m_folder->file("before.mov"), m_folder->file("after.mov"));
    for (const bool skipCheck : {false, true}) {
        const tessik::CSharedObjectRef<CFile> resolved(new CFile(record));
        EXPECT_TRUE(resolved->makeLocalURL(skipCheck));
        EXPECT_EQ(textOf(resolved->getFileURL()), urlTextOf(m_folder->file("after.mov")));
    }
}

TEST_P(CFileOnVolume, AnotherFileUnderTheSameNameIsNotTheRecordedOne) {
    const std::string url = makeFile("clip.mov", "first");
    const CBufferRef record = recordOf(url);
    std::filesystem::remove(m_folder->file("clip.mov"));
    makeFile("clip.mov", "second");
    const tessik::CSharedObjectRef<CFile> checked(new CFile(record));
    EXPECT_FALSE(checked->makeLocalURL(false));
    EXPECT_TRUE(checked->getFileURL().isNull());
    // Without the check, whatever file is at the recorded path will do.
    EXPECT_TRUE(checked->makeLocalURL(true));
    EXPECT_EQ(textOf(checked->getFileURL()), url);
    // A later failure leaves the URL as it was.
    std::filesystem::remove(m_folder->file("clip.mov"));
    EXPECT_FALSE(checked->makeLocalURL(false));
    EXPECT_FALSE(checked->makeLocalURL(true));
    EXPECT_EQ(textOf(checked->getFileURL()), url);
}

TEST_P(CFileOnVolume, AFileMovedToAnotherFolderIsNotFound) {
    const CBufferRef record = recordOf(makeFile("clip.mov"));
    std::filesystem::create_directory(m_folder->file("elsewhere"));
    std::filesystem::rename(m_folder->file("clip.mov"), m_folder->file("elsewhere/clip.mov"));
    const tessik::CSharedObjectRef<CFile> resolved(new CFile(record));
    EXPECT_FALSE(resolved->makeLocalURL(false));
    EXPECT_FALSE(resolved->makeLocalURL(true));
}

INSTANTIATE_TEST_SUITE_P(Volumes, CFileOnVolume, ::testing::Values("disk", "/dev/shm"),
                         [](const auto &info) { return std::string(info.param == "disk" ? "Disk" : "Shm"); });

class CFileErrors : public ::testing::Test {
  protected:
    TemporaryFolder m_folder{cfile_test::programFolder()};
};

TEST_F(CFileErrors, ARecordOfNoExistingFileIsRefusedNamingTheURL) {
    const std::string missing = urlTextOf(m_folder.file("absent"));
    const tessik::CSharedObjectRef<CFile> file(new CFile(cfile_test::utf8(missing)));
    tessik::testing::expectException([&] { file->createRemoteData(); }, tessik::kinds::kParam, 0,
                                     "couldn't make an FSRef for file = " + missing);
    const tessik::CSharedObjectRef<CFile> remote(new CFile(cfile_test::utf8("ftp://user:secret@example.org/clip.mov")));
    try {
        remote->createRemoteData();
        ADD_FAILURE() << "no exception";
    } catch (const tessik::CException &e) {
        const std::string message = e.getMessage();
        EXPECT_EQ(message.rfind("couldn't make an FSRef for file = ftp://user:", 0), 0u) << message;
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
    const tessik::CSharedObjectRef<CFile> unparsable(new CFile(cfile_test::utf8("file:///bad%zzescape")));
    tessik::testing::expectException([&] { unparsable->createRemoteData(); }, tessik::kinds::kNullPointer, 0,
                                     "Error: urlRef is null!");
}

TEST_F(CFileErrors, NullMembersAndArgumentsAreNamed) {
    tessik::testing::expectException([] { CFile file{CStringRef()}; }, tessik::kinds::kNullPointer, 0,
                                     "Error: fileURL is null!");
    tessik::testing::expectException([] { CFile file{CBufferRef()}; }, tessik::kinds::kNullPointer, 0,
                                     "Error: remoteData is null!");
    const tessik::CSharedObjectRef<CFile> fromURL(new CFile(cfile_test::utf8("file:///tmp")));
    tessik::testing::expectException([&] { fromURL->makeLocalURL(false); }, tessik::kinds::kNullPointer, 0,
                                     "Error: m_remoteData is null!");
    const tessik::CSharedObjectRef<CFile> fromBytes(new CFile(CBufferRef(new tessik::CBuffer(8, true))));
    tessik::testing::expectException([&] { fromBytes->createRemoteData(); }, tessik::kinds::kNullPointer, 0,
                                     "Error: m_fileURL is null!");
}

} // namespace
