#include "tessik/io/internal/CFileStream.h"

#include "tests/io/support/StreamTestSupport.h"
#include "tests/support/ConcurrencyTestSupport.h"
#include "tests/support/Exceptions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tessik::testing::thrown;

using stream_test::exists;
using stream_test::fileURL;
using stream_test::modeOf;
using stream_test::readFile;
using stream_test::writeFile;
using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CIOStreamMode;
using tessik::testing::systemErrorText;
using tessik::testing::TemporaryFolder;

namespace {

using FileRef = tessik::CSharedObjectRef<CFileStream>;

constexpr int kReadWriteCreate = CIOStreamMode::kRead | CIOStreamMode::kWrite | CIOStreamMode::kCreate;

FileRef fileStream(const std::string &path, int openMode, bool deferred = false, int protMode = 0644) {
    return new CFileStream(fileURL(path), modeOf(openMode, protMode), deferred);
}

CBufferRef bufferOf(const std::string &text) { return new CBuffer(text.data(), int(text.size()), true); }

std::string readAll(const FileRef &stream, int capacity) {
    CBufferRef buffer(new CBuffer(capacity, true));
    std::string contents;
    int count;
    while ((count = stream->read(buffer)) > 0) {
        contents.append(buffer->getBufferPtr(), size_t(count));
    }
    return contents;
}

mode_t permissionsOf(const std::string &path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// Sets the process's umask for the life of the object.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;
    ~ScopedUmask() { umask(m_old); }

  private:
    mode_t m_old;
};

} // namespace

TEST(FileStream, ReadsReachTheEndOnlyAfterAReadOfNothing) {
    TemporaryFolder folder;
    writeFile(folder.file("ten"), "0123456789");
    const FileRef stream = fileStream(folder.file("ten"), CIOStreamMode::kRead);
    CBufferRef buffer(new CBuffer(4, true));
    for (const int expected : {4, 4, 2}) {
        EXPECT_EQ(stream->read(buffer), expected);
        EXPECT_FALSE(stream->endOfStream());
    }
    EXPECT_EQ(stream->read(buffer), 0);
    EXPECT_TRUE(stream->endOfStream());
    EXPECT_EQ(stream->read(buffer), 0);
    EXPECT_EQ(stream->streamSize(), 10);

    stream->reset();
    EXPECT_FALSE(stream->endOfStream());
    EXPECT_EQ(readAll(stream, 3), "0123456789");
}

TEST(FileStream, WritesAreWholeAndPositionsAndSizesApply) {
    TemporaryFolder folder;
    const std::string path = folder.file("out");
    const FileRef stream = fileStream(path, kReadWriteCreate);
    EXPECT_EQ(stream->write(bufferOf("hello world"), 11), 11);
    stream->setPosition(6);
    EXPECT_EQ(stream->write(bufferOf("there"), 5), 5);
    EXPECT_EQ(readFile(path), "hello there");
    stream->setStreamSize(5);
    EXPECT_EQ(stream->streamSize(), 5);
    EXPECT_EQ(readFile(path), "hello");

    const FileRef appending = fileStream(path, CIOStreamMode::kWrite | CIOStreamMode::kAppend);
    appending->write(bufferOf("!"), 1);
    EXPECT_EQ(readFile(path), "hello!");
}

TEST(FileStream, ACreatedFileGetsExactlyItsPermissionBitsWhateverTheUmask) {
    TemporaryFolder folder;
    const ScopedUmask mask(077);
    const int truncateCreate = CIOStreamMode::kWrite | CIOStreamMode::kTruncate | CIOStreamMode::kCreate;
    fileStream(folder.file("new"), truncateCreate, false, 0644);
    EXPECT_EQ(permissionsOf(folder.file("new")), mode_t(0644));
    fileStream(folder.file("open"), truncateCreate, false, 0777);
    EXPECT_EQ(permissionsOf(folder.file("open")), mode_t(0777));

    writeFile(folder.file("old"), "contents");
    chmod(folder.file("old").c_str(), 0600);
    fileStream(folder.file("old"), truncateCreate, false, 0644);
    EXPECT_EQ(readFile(folder.file("old")), "");
    EXPECT_EQ(permissionsOf(folder.file("old")), mode_t(0600)) << "an existing file keeps its bits";
}

TEST(FileStream, ADeferredStreamOpensAtItsFirstUseAndFailsWithThePath) {
    TemporaryFolder folder;
    const std::string path = folder.file("missing");
    const FileRef stream = fileStream(path, CIOStreamMode::kRead, true);
    CBufferRef buffer(new CBuffer(4, true));
    EXPECT_EQ(thrown([&] { stream->read(buffer); }), "0x03020100 " + path);

    // The failed open is not tried again until the stream is closed.
    writeFile(path, "now");
    EXPECT_EQ(thrown([&] { stream->read(buffer); }), "0x03020300 " + systemErrorText(EBADF) + "Failed to read file");
    EXPECT_EQ(thrown([&] { stream->streamSize(); }),
              "0x03020300 " + systemErrorText(EBADF) + "Failed to read size of file");
    stream->doClose();
    EXPECT_EQ(stream->read(buffer), 3);
    EXPECT_EQ(thrown([] { fileStream("/nonexistent-folder/x", CIOStreamMode::kRead); }),
              "0x03020100 /nonexistent-folder/x");
}

TEST(FileStream, AFullDeviceIsItsOwnKind) {
    const FileRef full = fileStream("/dev/full", CIOStreamMode::kWrite);
    EXPECT_EQ(thrown([&] { full->write(bufferOf("data"), 4); }),
              "0x03020600 " + systemErrorText(ENOSPC) + "Failed to write file");

    TemporaryFolder folder;
    writeFile(folder.file("read-only"), "x");
    const FileRef readOnly = fileStream(folder.file("read-only"), CIOStreamMode::kRead);
    EXPECT_EQ(thrown([&] { readOnly->write(bufferOf("data"), 4); }),
              "0x03020400 " + systemErrorText(EBADF) + "Failed to write file");
}

TEST(FileStream, SeeksAndSizesFailOnAPipe) {
    TemporaryFolder folder;
    const std::string path = folder.file("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const FileRef pipe = fileStream(path, CIOStreamMode::kRead | CIOStreamMode::kWrite);
    EXPECT_EQ(thrown([&] { pipe->setPosition(0); }),
              "0x03020200 " + systemErrorText(ESPIPE) + "Failed to seek to start of file");
    EXPECT_EQ(thrown([&] { pipe->setStreamSize(0); }),
              "0x03020200 " + systemErrorText(EINVAL) + "Failed to set size of file");
}

TEST(FileStream, DeletingAndRenamingNeverOpenTheFile) {
    TemporaryFolder folder;
    // Opening a FIFO for writing alone would wait for a reader: the calls
    // below return only because they do not open it.
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    tessik::CInputOutputStream::RenameStream(fileURL(fifo), fileURL(folder.file("renamed")));
    EXPECT_FALSE(exists(fifo));
    EXPECT_TRUE(exists(folder.file("renamed")));
    tessik::CInputOutputStream::DeleteStream(fileURL(folder.file("renamed")));
    EXPECT_FALSE(exists(folder.file("renamed")));
    tessik::CInputOutputStream::DeleteStream(fileURL(folder.file("never-was")));
}

TEST(FileStream, ADeletedStreamStaysUsable) {
    TemporaryFolder folder;
    const std::string path = folder.file("data");
    const FileRef stream = fileStream(path, kReadWriteCreate);
    stream->write(bufferOf("abc"), 3);
    stream->deleteStream();
    EXPECT_FALSE(exists(path));
    stream->write(bufferOf("new"), 3);
    EXPECT_EQ(readFile(path), "new");

    const FileRef withoutCreate = fileStream(path, CIOStreamMode::kRead);
    withoutCreate->deleteStream();
    CBufferRef buffer(new CBuffer(4, true));
    EXPECT_EQ(thrown([&] { withoutCreate->read(buffer); }), "0x03020100 " + path);
}

TEST(FileStream, ARenamedStreamNamesTheCallersURL) {
    TemporaryFolder folder;
    writeFile(folder.file("a"), "contents");
    const FileRef stream = fileStream(folder.file("a"), CIOStreamMode::kRead);
    const CURLRef target = fileURL(folder.file("b"));
    stream->renameStream(target);
    EXPECT_EQ(stream->getURLRef().get(), target.get());
    EXPECT_EQ(readAll(stream, 64), "contents") << "the open descriptor stays valid";
}

TEST(FileStream, ARenameAcrossFileSystemsFailsAndKeepsTheURL) {
    TemporaryFolder disk;
    TemporaryFolder memory("/dev/shm");
    struct stat diskStatus {};
    struct stat memoryStatus {};
    ASSERT_EQ(stat(disk.path().c_str(), &diskStatus), 0);
    ASSERT_EQ(stat(memory.path().c_str(), &memoryStatus), 0);
    if (diskStatus.st_dev == memoryStatus.st_dev) {
        GTEST_SKIP() << "the temporary folder and /dev/shm are on one file system";
    }
    const std::string from = memory.file("moving");
    const std::string to = disk.file("moved");
    writeFile(from, "x");
    const FileRef stream = fileStream(from, CIOStreamMode::kRead, true);
    EXPECT_EQ(thrown([&] { stream->renameStream(fileURL(to)); }),
              "0x03020800 " + systemErrorText(EXDEV) + "Failed to rename " + from + " \n to ----- " + to + "\n");
    EXPECT_STREQ(stream->getURLRef()->getString(false)->getCharPtr(), ("file://" + from).c_str());
    EXPECT_TRUE(exists(from));
}

TEST(FileStream, AFileThatCannotBeDeletedReportsTheError) {
    TemporaryFolder folder;
    const std::string inner = folder.file("inner");
    ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
    const FileRef stream = fileStream(inner, CIOStreamMode::kRead, true);
    EXPECT_EQ(thrown([&] { stream->deleteStream(); }), "0x03020800 " + systemErrorText(EISDIR));
}

TEST(FileStream, AReadOnlyFileCannotBeOpenedForWritingByAnOrdinaryUser) {
    TemporaryFolder folder;
    const std::string path = folder.file("locked");
    writeFile(path, "x");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    constexpr int kCannotDrop = 77;
    const pid_t child = fork();
    if (child == 0) {
        // As root the open would succeed: drop to nobody first.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0)) {
            _exit(kCannotDrop);
        }
        const std::string outcome = thrown([&] { fileStream(path, CIOStreamMode::kWrite); });
        _exit(outcome == "0x03020100 " + path ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotDrop) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "opening a read-only file for writing did not fail with the open kind";
}
