/*
 * Checks memory shared by name between objects and processes, together with the semaphore that
 * guards it and the buffers built on it. A creator makes or adopts an object of size plus
 * alignment bytes; an opener gets at the same bytes from the creator's info, which it can carry
 * into another process. Creators remove the name when they go, while semaphores stay, so the
 * fixture has to know each memory name whose semaphore a test creates. Many checks read the
 * object's file directly, to compare what the class reports with what the system holds.
 */
#include "tessik/concurrency/CSharedMemory.h"
#include "tessik/concurrency/CAutoSemaphore.h"
#include "tessik/concurrency/CSharableBuffer.h"
#include "tessik/concurrency/CSharedBuffer.h"

#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"
#include "tests/concurrency/Processes.h"
#include "tests/support/AnotherUser.h"
#include "tests/support/ConcurrencyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using concurrency_test::runInChild;
using tessik::CSharedMemory;
using tessik::CSharedMemoryRef;
using tessik::testing::expectException;
using tessik::testing::systemErrorText;

namespace {

std::string nameOf(const CSharedMemory &memory) { return memory.getSharedMemoryInfo().m_name->getCharPtr(); }

std::string semaphoreNameOf(const std::string &memoryName) {
    // Leading slashes are dropped first, so "/a" and "a" both give "/brask semaphore a". The name
    // must hold something besides slashes, or substr() throws.
    return "/brask semaphore " + memoryName.substr(memoryName.find_first_not_of('/'));
}

// The size and mode of the object behind a name; -1 when there is none.
struct ObjectStatus {
    long long size = -1;
    mode_t mode = 0;
};
ObjectStatus statusOf(const std::string &name) {
    struct stat status {};
    // glibc keeps shared memory objects as files in /dev/shm, so stat shows their size and mode
    // without opening them. Slashes are cut because generated names have none and the tests' own
    // names start with one.
    const std::string path = "/dev/shm/" + name.substr(name.find_first_not_of('/'));
    if (stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {static_cast<long long>(status.st_size), status.st_mode & 07777};
}

bool allZero(const void *block, size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(block);
    return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

// Names each test's memories and removes what is left of them afterwards:
// the semaphores (never removed by design) and any object a failed test
// left behind; then checks that no object of this process remains.
class SharedMemory : public testing::Test {
  protected:
    void TearDown() override {
        for (const auto &name : m_names) {
            shm_unlink(name.c_str());
            // Must come before leftovers(): the semaphore's file name contains the memory's name
            // and would be found by the same tag.
            sem_unlink(semaphoreNameOf(name).c_str());
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    std::string newName() { return remember("/" + concurrency_test::uniqueName("shm")); }
    std::string remember(const std::string &name) {
        m_names.push_back(name);
        return name;
    }
    // For names the class generates. The reference points into the vector, so it holds until the
    // next remember() call, and it outlives the memory object itself.
    const std::string &remember(const CSharedMemory &memory) {
        m_names.push_back(nameOf(memory));
        return m_names.back();
    }

  private:
    static std::vector<std::string> leftovers() {
        // The process id in the tags keeps objects of other test processes, which may run at the
        // same time, out of the result.
        const std::string tags[] = {"tessik-test-" + std::to_string(getpid()) + "-",
                                    "TessikSharedMemory-" + std::to_string(getpid()) + "-"};
        std::vector<std::string> found;
        DIR *folder = opendir("/dev/shm");
        // A folder that cannot be opened gives a null entry at once, so readdir is never called on
        // a null folder.
        for (dirent *entry = folder != nullptr ? readdir(folder) : nullptr; entry != nullptr; entry = readdir(folder)) {
            for (const auto &tag : tags) {
                // Searches the whole file name, because semaphore files carry a prefix before the
                // memory's name.
                if (std::strstr(entry->d_name, tag.c_str()) != nullptr) {
                    found.emplace_back(entry->d_name);
                }
            }
        }
        if (folder != nullptr) {
            closedir(folder);
        }
        return found;
    }

    std::vector<std::string> m_names;
};

} // namespace

TEST_F(SharedMemory, ANewNamedMemoryIsZeroedPrivateAndRemovedByItsCreator) {
    const std::string name = newName();
    // This umask would turn a requested 0600 into 0400 by taking the owner's write bit. Finding
    // 0600 below means that the mode does not depend on the umask.
    const mode_t saved = umask(0277); // the mode is exact whatever the umask
    CSharedMemoryRef memory(new CSharedMemory(1000, 0, name.c_str()));
    umask(saved);
    EXPECT_EQ(memory->getSize(), 1000u);
    EXPECT_EQ(memory->getByteAlignment(), 0u);
    // With alignment 0 the block starts where the mapping does, and mappings start on a page
    // boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory->getBlockPointer()) % uintptr_t(sysconf(_SC_PAGESIZE)), 0u);
    EXPECT_TRUE(allZero(memory->getBlockPointer(), 1000));
    EXPECT_EQ(statusOf(name).size, 1000);
    EXPECT_EQ(statusOf(name).mode, mode_t(0600));
    EXPECT_EQ(nameOf(*memory), name);
    memory = nullptr;
    EXPECT_EQ(statusOf(name).size, -1);
}

TEST_F(SharedMemory, AGeneratedNameHasNoSlashAndTheAlignmentIsAddedToTheObject) {
    CSharedMemoryRef memory(new CSharedMemory(1000, 4096, nullptr));
    const std::string &name = remember(*memory);
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    // The object has 1000 + 4096 = 5096 bytes, which leaves room to move the block up to an
    // aligned address. getSize() still reports the 1000 asked for.
    EXPECT_EQ(statusOf(name).size, 5096);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory->getBlockPointer()) % 4096, 0u);
    EXPECT_EQ(memory->getSize(), 1000u);
    EXPECT_EQ(memory->getSharedMemoryInfo().m_byteAlignment, 4096u);
    // Not passed to remember(), so its own destructor is what removes its name.
    CSharedMemoryRef another(new CSharedMemory(1000, 4096, nullptr));
    EXPECT_NE(nameOf(*another), name);
}

TEST_F(SharedMemory, AnExistingObjectIsSharedWhenLargeEnough) {
    const std::string name = newName();
    // Makes the object without the class. O_EXCL fails if the name exists, so the size set next is
    // surely that of a new object, which stays under its name after the close.
    const int descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(ftruncate(descriptor, 8192), 0);
    close(descriptor);

    expectException([&] { CSharedMemory tooSmall(10000, 0, name.c_str()); }, tessik::kinds::kNullPointer,
                    systemErrorText(EINVAL) + "Programming Error: existing memory mapped file " + name +
                        " size (8192 bytes) is less than request (10000 bytes)");
    // 4000 bytes fit into the 8192 that exist. The memory reports the size requested, and the
    // object is not cut down to it.
    CSharedMemoryRef memory(new CSharedMemory(4000, 0, name.c_str()));
    EXPECT_EQ(memory->getSize(), 4000u);
    EXPECT_EQ(statusOf(name).size, 8192);
}

TEST_F(SharedMemory, AnObjectThatIsNotThisUsersAloneIsRefused) {
    struct Case {
        const char *what;
        std::string asAnotherUser; // made by uid 65534, with the object's file as $f
        std::string asThisUser;    // then changed by this user
    };
    // The first case has the wrong owner, the second the right owner but mode 0620, which lets the
    // group write. Both objects are large enough for the 4000 bytes requested, so size cannot be
    // the cause of the refusal.
    const Case cases[] = {
        {"another user's, open to all", "umask 0; head -c 8192 /dev/zero > $f", ""},
        {"this user's, writable by its group", "", "head -c 8192 /dev/zero > $f; chmod 0620 $f"},
    };
    for (const Case &c : cases) {
        const std::string name = newName();
        // The name already starts with the slash that joins it to the folder.
        const std::string assign = "f=/dev/shm" + name + "; ";
        if (!c.asAnotherUser.empty()) {
            const std::string unavailable = tessik::testing::runAsAnotherUser(assign + c.asAnotherUser);
            if (!unavailable.empty()) {
                GTEST_SKIP() << unavailable;
            }
        }
        if (!c.asThisUser.empty()) {
            EXPECT_EQ(std::system(("/bin/sh -c '" + assign + c.asThisUser + "'").c_str()), 0) << c.what;
        }
        const std::string refused =
            systemErrorText(EPERM) + "shared memory " + name + " belongs to another user or is open to others";
        // Creating and opening are separate constructors, and both must refuse the object with the
        // same text.
        expectException([&] { CSharedMemory creator(4000, 0, name.c_str()); }, tessik::kinds::kIO, refused);
        expectException(
            [&] {
                CSharedMemory opener(CSharedMemory::Info{tessik::CSTR(name.c_str()), 0});
            },
            tessik::kinds::kIO, refused);
        // The refused creator neither resized the object to its own 4000 bytes nor removed the
        // name in passing.
        EXPECT_EQ(statusOf(name).size, 8192) << c.what << ": left as it was";
    }
}

TEST_F(SharedMemory, AnOpenerSeesTheCreatorsBytesUntilItGoes) {
    CSharedMemoryRef creator(new CSharedMemory(3000, 1024, nullptr));
    const std::string &name = remember(*creator);
    // Copies 13 bytes, the 12 characters and the terminator, so that the block can be read back as
    // a string.
    std::memcpy(creator->getBlockPointer(), "shared bytes", 13);
    CSharedMemoryRef opener(new CSharedMemory(creator->getSharedMemoryInfo()));
    // One object is mapped twice in this process at different addresses. A pointer from one
    // mapping therefore means nothing to another; what both share is the bytes.
    EXPECT_NE(opener->getBlockPointer(), creator->getBlockPointer());
    EXPECT_STREQ(static_cast<const char *>(opener->getBlockPointer()), "shared bytes");
    // The object has 3000 + 1024 = 4024 bytes; less the alignment, that gives the opener the
    // creator's 3000.
    EXPECT_EQ(opener->getSize(), 3000u);
    std::memcpy(opener->getBlockPointer(), "answer", 7);
    EXPECT_STREQ(static_cast<const char *>(creator->getBlockPointer()), "answer");

    CSharedMemoryRef(new CSharedMemory(creator->getSharedMemoryInfo())); // destroying an opener keeps the name
    EXPECT_EQ(statusOf(name).size, 4024);
    // Copied while the creator lives, so the late opener fails for want of the object and not of
    // its name.
    const CSharedMemory::Info info = creator->getSharedMemoryInfo();
    // Removing the name stops new openers, but a mapping made earlier stays valid until it is
    // unmapped, as the last check shows.
    creator = nullptr;
    expectException([&] { CSharedMemory late(info); }, tessik::kinds::kNullPointer,
                    systemErrorText(ENOENT) + "Failed to open memory mapped file " + name);
    EXPECT_STREQ(static_cast<const char *>(opener->getBlockPointer()), "answer");
}

TEST_F(SharedMemory, AnAlignmentAboveThePageSizeGivesEveryMappingTheSameBytes) {
    // 2097152 bytes, far above the usual page of 4096. The system aligns a mapping to a page only,
    // so the distance to the next aligned address can differ between mappings. The data must still
    // be found at the same place in the object.
    constexpr uint32_t kAlignment = 1u << 21;
    CSharedMemoryRef creator(new CSharedMemory(64, kAlignment, nullptr));
    remember(*creator);
    const auto info = creator->getSharedMemoryInfo();
    std::memcpy(creator->getBlockPointer(), "creator", 8);
    // Keeps the openers alive together, so that each one has to be mapped at another address.
    std::vector<CSharedMemoryRef> openers;
    for (int i = 0; i < 4; ++i) {
        openers.emplace_back(new CSharedMemory(info));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(openers.back()->getBlockPointer()) % kAlignment, 0u);
        EXPECT_STREQ(static_cast<const char *>(openers.back()->getBlockPointer()), "creator");
    }
    // And in another process, which maps it at addresses of its own.
    EXPECT_EQ(runInChild([&] {
                  CSharedMemory child(info);
                  const bool same = std::strcmp(static_cast<const char *>(child.getBlockPointer()), "creator") == 0;
                  // Offset 32 lies past the 8 bytes of "creator" and the 6 bytes written end
                  // within the 64, so the two texts do not touch.
                  std::memcpy(static_cast<char *>(child.getBlockPointer()) + 32, "child", 6);
                  return same ? 0 : 1;
              }),
              0);
    EXPECT_STREQ(static_cast<const char *>(creator->getBlockPointer()) + 32, "child");
}

TEST_F(SharedMemory, RefusesBadSizesAndAlignments) {
    const std::string name = newName();
    expectException([&] { CSharedMemory bad(100, 3, name.c_str()); }, tessik::kinds::kParam,
                    "byteAlignment must be 0 or a power of two (3)");
    expectException([&] { CSharedMemory bad(0, 0, name.c_str()); }, tessik::kinds::kParam,
                    "size plus byteAlignment must be between 1 and 4294967295 bytes (0 + 0)");
    // The sum is 4294967296, one more than 32 bits can hold. Computed in 32 bits it would wrap to
    // 0, so the limit applies to the sum and not to the size alone.
    expectException([&] { CSharedMemory bad(4294967295ul, 1, name.c_str()); }, tessik::kinds::kParam,
                    "size plus byteAlignment must be between 1 and 4294967295 bytes (4294967295 + 1)");
    // The bad arguments were refused before any object was made under the name.
    EXPECT_EQ(statusOf(name).size, -1);

    CSharedMemoryRef small(new CSharedMemory(100, 0, name.c_str()));
    expectException(
        [&] {
            // An opener must find at least the alignment in the object: 4096 is a valid power of
            // two, but the object has just 100 bytes.
            CSharedMemory opener(CSharedMemory::Info{small->getSharedMemoryInfo().m_name, 4096});
        },
        tessik::kinds::kNullPointer,
        systemErrorText(EINVAL) + "Programming Error: existing memory mapped file " + name +
            " size (100 bytes) is less than request (4096 bytes)");
    expectException(
        [&] {
            CSharedMemory opener(CSharedMemory::Info{small->getSharedMemoryInfo().m_name, 12});
        },
        tessik::kinds::kParam, "byteAlignment must be 0 or a power of two (12)");
    expectException([&] { CSharedMemory opener(CSharedMemory::Info{}); }, tessik::kinds::kNullPointer,
                    "Error: info.m_name is null!");
}

TEST_F(SharedMemory, TheSemaphoreIsNamedAfterTheMemoryAndOpenedOnFirstLock) {
    const std::string name = newName();
    CSharedMemoryRef memory(new CSharedMemory(16, 0, name.c_str()));
    expectException([&] { memory->unlock(); }, tessik::kinds::kParam,
                    "CSharedMemory::unlock: semaphore not allocated!");
    // Neither building the memory nor the refused unlock has created the semaphore. The "/sem."
    // prefix leads statusOf() to the semaphore's file.
    EXPECT_EQ(statusOf("/sem." + semaphoreNameOf(name).substr(1)).size, -1);
    EXPECT_TRUE(memory->lockWithoutBlocking());
    const ObjectStatus semaphore = statusOf("/sem." + semaphoreNameOf(name).substr(1));
    // Only existence is tested, as the size of the file is up to the C library.
    EXPECT_GE(semaphore.size, 0);
    EXPECT_EQ(semaphore.mode, mode_t(0600));

    CSharedMemoryRef opener(new CSharedMemory(memory->getSharedMemoryInfo()));
    // The opener derives the same semaphore name from the shared memory name, so it meets the unit
    // that the creator holds.
    EXPECT_FALSE(opener->lockWithoutBlocking());
    memory->unlock();
    {
        // The guard takes a memory as well as a semaphore, and unlocks it at the end of the block.
        // That is why the next lock does not wait.
        tessik::CAutoSemaphore guard(opener);
        EXPECT_TRUE(guard.lockWithBlocking());
        EXPECT_FALSE(memory->lockWithoutBlocking());
    }
    EXPECT_TRUE(memory->lockWithBlocking());
    memory->unlock();
    CSharedMemoryRef none;
    // A null memory is refused when the guard is built, whereas a null semaphore reference is
    // refused at the first lock.
    expectException([&] { tessik::CAutoSemaphore guard(none); }, tessik::kinds::kParam,
                    "INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
}

TEST_F(SharedMemory, AllocateSemaphoreSetsTheUnitsOfANewSemaphore) {
    CSharedMemoryRef memory(new CSharedMemory(16, 0, nullptr));
    remember(*memory);
    try {
        memory->allocateSemaphore(0);
        ADD_FAILURE();
    } catch (const tessik::CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kParam);
    }
    // Has to come before any lock, because a first lock creates the semaphore and an existing one
    // keeps its count. With 2 units, two of the three objects get one and the third gets none.
    memory->allocateSemaphore(2);
    const auto info = memory->getSharedMemoryInfo();
    CSharedMemoryRef second(new CSharedMemory(info));
    CSharedMemoryRef third(new CSharedMemory(info));
    EXPECT_TRUE(memory->lockWithoutBlocking());
    EXPECT_TRUE(second->lockWithoutBlocking());
    EXPECT_FALSE(third->lockWithoutBlocking());
}

TEST_F(SharedMemory, TwoProcessesLockingTheMemoryExcludeEachOther) {
    CSharedMemoryRef memory(new CSharedMemory(sizeof(long), 0, nullptr));
    remember(*memory);
    const auto info = memory->getSharedMemoryInfo();
    constexpr int kRounds = 2000;
    // A slow read-modify-write that loses counts unless the lock excludes.
    auto addRounds = [](CSharedMemory &shared) {
        auto *counter = static_cast<volatile long *>(shared.getBlockPointer());
        for (int i = 0; i < kRounds; ++i) {
            shared.lockWithBlocking();
            const long seen = *counter;
            // Sleeps between the read and the write in rounds 0, 64, 128 and so on, 32 times in
            // each process. This gives the other process time to slip in if the lock fails to hold
            // it back.
            if (i % 64 == 0) {
                usleep(10);
            }
            *counter = seen + 1;
            shared.unlock();
        }
    };
    const pid_t child = concurrency_test::startChild([&] {
        // The child opens the memory anew from the info, so it has its own mapping and its own
        // lock state instead of the parent's.
        CSharedMemory own(info);
        addRounds(own);
        return 0;
    });
    addRounds(*memory);
    EXPECT_EQ(concurrency_test::waitForChild(child), 0);
    // A new memory starts zeroed, so the count begins at 0 and must reach 2 * 2000 = 4000. It is
    // read after the child has ended, when nobody writes any more.
    EXPECT_EQ(*static_cast<long *>(memory->getBlockPointer()), 2 * kRounds);
}

TEST_F(SharedMemory, BuffersHandTheirBytesToAnotherProcess) {
    tessik::CSharedObjectRef<tessik::CSharableBuffer> sharable(new tessik::CSharableBuffer(1000, 64));
    remember(sharable->getSharedMemoryInfo().m_name->getCharPtr());
    EXPECT_EQ(sharable->getCapacity(), 1000);
    EXPECT_TRUE(allZero(sharable->getBufferPtr(), 1000));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sharable->getBufferPtr()) % 64, 0u);
    // The arguments are the bytes, their number with the terminator, here 17, and the offset in
    // the buffer.
    sharable->writeBuffer("from the creator", 17, 100);
    const auto info = sharable->getSharedMemoryInfo();
    EXPECT_EQ(runInChild([&] {
                  tessik::CSharedBuffer shared(info);
                  const bool seen =
                      shared.getCapacity() == 1000 && std::strcmp(shared.getBufferPtr() + 100, "from the creator") == 0;
                  shared.writeBuffer("from the opener", 16, 500);
                  return seen ? 0 : 1;
              }),
              0);
    EXPECT_STREQ(sharable->getBufferPtr() + 500, "from the opener");
    // 3000000000 would still pass the memory's own limit of 4294967295, so the buffer needs this
    // lower one of 2147483647, the largest signed 32-bit value.
    expectException([] { tessik::CSharableBuffer tooLarge(3000000000ul, 0); }, tessik::kinds::kParam,
                    "a buffer holds at most 2147483647 bytes (3000000000)");
}
