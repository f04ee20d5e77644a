/*
 * Checks the static functions of CfifoPipe against real FIFOs in a temporary folder: what they
 * create, which paths they refuse to open and how transfers end. A test opens a descriptor, moves
 * bytes with read and write and compares the outcome: 0 for done, 1 for a time-out when the last
 * argument is false, an exception otherwise. Raw system calls set up states such as a full FIFO or
 * half a message, and inspect what the layer left behind. The final tests add threads, for a read
 * that must wait and for readers competing for one message.
 */
#include "tessik/ipc/CfifoPipe.h"

#include "tessik/base/CSTR.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/peers/TestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tessik::CSTR;
using tessik::CStringRef;
using tessik::testing::expectException;
using tessik::testing::systemErrorText;

namespace {

constexpr uint32_t kFifoKind = tessik::kinds::kFifo;

// Descriptors listed in m_descriptors are closed in TearDown, which runs before the members, and
// so the folder, are destroyed. A test that opens one directly must either add it to the list or
// close it itself, but not both.
class FifoPipe : public testing::Test {
  protected:
    CStringRef pathOf(const std::string &name) const { return CSTR((m_folder / name).c_str()); }
    // A new FIFO opened through the layer; closed by TearDown.
    int openNewFifo(const std::string &name) {
        CfifoPipe::create(pathOf(name));
        const int fd = CfifoPipe::open(pathOf(name));
        m_descriptors.push_back(fd);
        return fd;
    }
    void TearDown() override {
        for (int fd : m_descriptors) {
            CfifoPipe::close(fd);
        }
    }
    void writeFile(const std::string &name) const { std::ofstream(m_folder / name) << "text"; }

    tessik::testing::TemporaryFolder m_folder;
    std::vector<int> m_descriptors;
};

// The zero time-out makes poll return at once, so this samples the FIFO without waiting or
// consuming anything. The descriptors are opened for reading and writing, so a missing writer
// cannot show up as a hang-up event and be counted as data.
bool hasData(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

TEST_F(FifoPipe, ExistsOnlyForFifos) {
    writeFile("file");
    mkdir((m_folder / "folder").c_str(), 0700);
    CfifoPipe::create(pathOf("fifo"));
    symlink((m_folder / "fifo").c_str(), (m_folder / "link").c_str());
    EXPECT_FALSE(CfifoPipe::exists(pathOf("file")));
    EXPECT_FALSE(CfifoPipe::exists(pathOf("folder")));
    EXPECT_FALSE(CfifoPipe::exists(pathOf("missing")));
    EXPECT_TRUE(CfifoPipe::exists(pathOf("fifo")));
    // The link counts because exists follows it to the FIFO; open is stricter and refuses the same
    // kind of link.
    EXPECT_TRUE(CfifoPipe::exists(pathOf("link")));
}

TEST_F(FifoPipe, CreateReplacesWhatIsThereWithAPrivateFifo) {
    writeFile("file");
    CfifoPipe::create(pathOf("fifo"));
    // The umask can only be read by setting it, so it is set to 0 and put back at once, before
    // create runs under it.
    const mode_t mask = umask(0);
    umask(mask);
    // The three names cover a regular file in the way, a FIFO already there and a free path.
    for (const char *name : {"file", "fifo", "new"}) {
        CfifoPipe::create(pathOf(name));
        struct stat status {};
        ASSERT_EQ(stat((m_folder / name).c_str(), &status), 0) << name;
        EXPECT_TRUE(S_ISFIFO(status.st_mode)) << name;
        // The mask 07777 also takes in the set-id and sticky bits, so none of them may be set.
        // With a umask of 022 the expected mode is 0600; a umask of 0277 would leave 0400.
        EXPECT_EQ(status.st_mode & 07777, 0600 & ~mask) << name;
    }
}

TEST_F(FifoPipe, CreateAndOpenFailuresNameThePath) {
    // The parent folder does not exist, so the failure comes from making the FIFO itself.
    const std::string nowhere = m_folder / "missing/fifo";
    expectException([&] { CfifoPipe::create(CSTR(nowhere.c_str())); }, kFifoKind, ENOENT,
                    systemErrorText(ENOENT) + "Failed to create pipe " + nowhere);
    const std::string missing = m_folder / "missing";
    expectException([&] { CfifoPipe::open(CSTR(missing.c_str())); }, kFifoKind, ENOENT,
                    systemErrorText(ENOENT) + "Failed to open pipe " + missing);
    // A failed open must not create the path as a side effect.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(FifoPipe, OpenReturnsAtOnceWithANonBlockingDescriptorClosedOnExec) {
    const auto start = peers::Clock::now();
    const int fd = openNewFifo("fifo");
    // Opening a FIFO for one direction can block until the other end is opened; here nobody else
    // opens it, so a blocking open would hang.
    EXPECT_LT(peers::secondsSince(start), 1.0);
    // F_GETFL can report further flags, so only the access mode and the non-blocking bit are
    // compared.
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_RDWR | O_NONBLOCK);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST_F(FifoPipe, OpenRefusesWhatIsNotAPrivateFifoOfOurs) {
    writeFile("file");
    CfifoPipe::create(pathOf("fifo"));
    symlink((m_folder / "fifo").c_str(), (m_folder / "link").c_str());
    CfifoPipe::create(pathOf("shared"));
    // The mode is set with chmod after creation, so the umask cannot take the group bits away
    // again.
    chmod((m_folder / "shared").c_str(), 0660);
    struct Case {
        const char *name;
        int error;
    };
    std::vector<Case> cases{{"file", EPERM}, {"link", ELOOP}, {"shared", EPERM}};
    CfifoPipe::create(pathOf("foreign"));
    // Giving a file to another owner needs privileges. Without them chown fails and the case is
    // left out instead of failing the test.
    if (chown((m_folder / "foreign").c_str(), 65534, 65534) == 0) {
        cases.push_back({"foreign", EPERM});
    }
    for (const Case &c : cases) {
        const std::string path = m_folder / c.name;
        expectException([&] { CfifoPipe::open(CSTR(path.c_str())); }, kFifoKind, c.error,
                        systemErrorText(c.error) + "Failed to open pipe " + path);
    }
}

TEST_F(FifoPipe, WriteThenReadCarriesTheBytes) {
    const int fd = openNewFifo("fifo");
    const char sent[] = "0123456789";
    // Each message is 11 bytes, ten digits and the terminator. Both fit in the FIFO together, so
    // the writes finish with no reader at work; a negative time-out sets no limit.
    EXPECT_EQ(CfifoPipe::write(fd, sent, sizeof sent, 0.5, true), 0);
    EXPECT_EQ(CfifoPipe::write(fd, sent, sizeof sent, -1.0, true), 0);
    char received[sizeof sent * 2] = {};
    EXPECT_EQ(CfifoPipe::read(fd, received, sizeof sent, 0.5, false), 0);
    // The second message lands at offset 11, directly behind the first terminator, so each half of
    // the 22 bytes compares as a string of its own.
    EXPECT_EQ(CfifoPipe::read(fd, received + sizeof sent, sizeof sent, -1.0, true), 0);
    EXPECT_STREQ(received, sent);
    EXPECT_STREQ(received + sizeof sent, sent);
    EXPECT_FALSE(hasData(fd));
}

TEST_F(FifoPipe, ReadTimeOutReturnsOneOrThrows) {
    const int fd = openNewFifo("fifo");
    char buffer[4] = {'a', 'b', 'c', 'd'};
    const auto start = peers::Clock::now();
    EXPECT_EQ(CfifoPipe::read(fd, buffer, sizeof buffer, 1.25, false), 1);
    const double waited = peers::secondsSince(start);
    // A time-out cut down to whole seconds would return after 1.0 and fail here, so this bound
    // shows that the fraction counts.
    EXPECT_GE(waited, 1.2);
    EXPECT_LT(waited, 5.0);
    // A read that times out leaves the caller's buffer as it was.
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    expectException([&] { CfifoPipe::read(fd, buffer, sizeof buffer, 0.0, true); }, kFifoKind, ETIMEDOUT,
                    systemErrorText(ETIMEDOUT) + "Timeout read on pipe " + std::to_string(fd));
}

TEST_F(FifoPipe, WriteTimeOutOnAFullFifo) {
    const int fd = openNewFifo("fifo");
    CfifoPipe::iomode(fd, false);
    const std::vector<char> block(4096, 'x');
    // In non-blocking mode write returns -1 once a block no longer fits, which ends the loop. In
    // blocking mode it would hang here.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    CfifoPipe::iomode(fd, true);
    // The descriptor blocks again, so a plain write to the full FIFO would never return. The
    // result 1 shows that the layer waits for room before it writes.
    EXPECT_EQ(CfifoPipe::write(fd, "x", 1, 0.1, false), 1);
    expectException([&] { CfifoPipe::write(fd, "x", 1, 0.0, true); }, kFifoKind, ETIMEDOUT,
                    systemErrorText(ETIMEDOUT) + "Timeout write on pipe " + std::to_string(fd));
}

TEST_F(FifoPipe, ShortReadThrowsAndConsumesWhatWasThere) {
    const int fd = openNewFifo("fifo");
    ASSERT_EQ(::write(fd, "xy", 2), 2);
    char buffer[4] = {};
    // Two of the four bytes are there. The read does not wait for the others but fails with EIO,
    // even though the throw-on-time-out argument is false.
    expectException([&] { CfifoPipe::read(fd, buffer, sizeof buffer, 0.5, false); }, kFifoKind, EIO,
                    systemErrorText(EIO) + "pipe read failed, " + std::to_string(fd));
    // The two bytes are gone after the failure, so a caller cannot retry and get them back.
    EXPECT_FALSE(hasData(fd));
}

TEST_F(FifoPipe, ClosedDescriptorFailsEveryTransfer) {
    CfifoPipe::create(pathOf("fifo"));
    // Opened directly rather than with openNewFifo, since TearDown would otherwise close the same
    // number a second time.
    const int fd = CfifoPipe::open(pathOf("fifo"));
    EXPECT_EQ(CfifoPipe::close(fd), 0);
    char buffer[4] = {};
    const std::string number = std::to_string(fd);
    expectException([&] { CfifoPipe::read(fd, buffer, sizeof buffer, -1.0, true); }, kFifoKind, EBADF,
                    systemErrorText(EBADF) + "pipe read failed, " + number);
    expectException([&] { CfifoPipe::write(fd, buffer, sizeof buffer, -1.0, true); }, kFifoKind, EBADF,
                    systemErrorText(EBADF) + "Failed to write to pipe " + number);
    // With a time-out the closed descriptor is still reported as EBADF and not as a time-out.
    expectException([&] { CfifoPipe::read(fd, buffer, sizeof buffer, 0.5, true); }, kFifoKind, EBADF,
                    systemErrorText(EBADF) + "pipe read failed, " + number);
    expectException([&] { CfifoPipe::iomode(fd, true); }, kFifoKind, EBADF,
                    systemErrorText(EBADF) + "Failed to set pipe " + number + " to blocking");
    expectException([&] { CfifoPipe::iomode(fd, false); }, kFifoKind, EBADF,
                    systemErrorText(EBADF) + "Failed to set pipe " + number + " to non-blocking");
}

TEST_F(FifoPipe, IomodeSetsTheModeWhateverItWas) {
    const int fd = openNewFifo("fifo");
    // The descriptor starts non-blocking, so the sequence covers setting each mode when it is
    // already in force and switching in both directions.
    for (bool blocking : {false, false, true, true, false}) {
        CfifoPipe::iomode(fd, blocking);
        EXPECT_EQ((fcntl(fd, F_GETFL) & O_NONBLOCK) == 0, blocking);
    }
}

TEST_F(FifoPipe, UnlinkRemovesAndReportsNothing) {
    CfifoPipe::create(pathOf("fifo"));
    EXPECT_EQ(CfifoPipe::unlink(pathOf("fifo")), 0);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "fifo"));
    // Unlinking a missing path gives -1 and, unlike create and open, throws nothing.
    EXPECT_EQ(CfifoPipe::unlink(pathOf("fifo")), -1);
}

TEST_F(FifoPipe, NullPathIsTheNullStringError) {
    // A default-constructed reference is null. The error has its own kind and code 0, so callers
    // can tell it from a FIFO failure.
    const CStringRef none;
    const std::string message = "Error: this is null!";
    expectException([&] { CfifoPipe::exists(none); }, tessik::kinds::kNullPointer, 0, message);
    expectException([&] { CfifoPipe::create(none); }, tessik::kinds::kNullPointer, 0, message);
    expectException([&] { CfifoPipe::open(none); }, tessik::kinds::kNullPointer, 0, message);
    expectException([&] { CfifoPipe::unlink(none); }, tessik::kinds::kNullPointer, 0, message);
}

// The same fixture under a second suite name, so the threaded tests can be selected or left out by
// filter.
class FifoPipeConcurrency : public FifoPipe {};

TEST_F(FifoPipeConcurrency, BlockingReadWaitsForTheWriter) {
    const int fd = openNewFifo("fifo");
    std::thread writer([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        CfifoPipe::write(fd, "ping", 4, -1.0, true);
    });
    char buffer[4] = {};
    const auto start = peers::Clock::now();
    EXPECT_EQ(CfifoPipe::read(fd, buffer, sizeof buffer, -1.0, true), 0);
    // The writer's sleep may begin before the clock is read, so the bound lies below the full 200
    // ms.
    EXPECT_GE(peers::secondsSince(start), 0.15);
    writer.join();
    EXPECT_EQ(std::string(buffer, 4), "ping");
}

TEST_F(FifoPipeConcurrency, ReadersThatLoseTheBytesToAnotherReturnAtTheirTimeOut) {
    const int writer = openNewFifo("fifo");
    constexpr int kReaders = 8;
    // Each thread writes only its own slot and the slots are read after the joins, so they need no
    // lock. The initial -1 marks a reader that never got a result.
    std::vector<int> results(kReaders, -1);
    std::atomic<int> back{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        // Every reader has its own descriptor on the same FIFO. They are opened and recorded by
        // the main thread, so m_descriptors is not shared between threads.
        const int fd = CfifoPipe::open(pathOf("fifo"));
        m_descriptors.push_back(fd);
        readers.emplace_back([&, fd, i] {
            char buffer[4];
            // The limit of 1.5 seconds is well above the 200 ms before the message, so readers are
            // still waiting when it arrives.
            results[size_t(i)] = CfifoPipe::read(fd, buffer, sizeof buffer, 1.5, false);
            ++back;
        });
    }
    // Every reader is waiting when the one message comes: all are woken, one takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Four bytes are exactly one reader's request, so the winner empties the FIFO. A loser that
    // went on to a plain blocking read after being woken would stay there.
    ASSERT_EQ(::write(writer, "data", 4), 4);
    const bool allBack = peers::waitUntil([&] { return back.load() == kReaders; });
    if (!allBack) {
        // Free readers stuck in a read, so that the test can end.
        const std::string more(4 * kReaders, 'x');
        // Eight readers of 4 bytes need at most 32, enough to release them even if all are stuck.
        // This must come before the joins, which would otherwise hang.
        ASSERT_EQ(::write(writer, more.data(), more.size()), ssize_t(more.size()));
    }
    for (std::thread &reader : readers) {
        reader.join();
    }
    EXPECT_TRUE(allBack) << "a reader blocked past its time-out";
    EXPECT_EQ(std::count(results.begin(), results.end(), 0), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), 1), kReaders - 1);
}

} // namespace
