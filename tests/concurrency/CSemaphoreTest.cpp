/*
 * Checks named semaphores at three levels: several objects on one name, a second process on that
 * name, and a guard that locks and unlocks an object for a scope. The units belong to the name in
 * the system, while each object remembers whether it holds one, and many tests use a second object
 * to see what the first really took or gave back. The fixture hands out unique names and unlinks
 * them after the test body has destroyed its objects. Two tests look at the semaphore's file to
 * check who may open it.
 */
#include "tessik/concurrency/CSemaphore.h"
#include "tessik/concurrency/CAutoSemaphore.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/concurrency/Processes.h"
#include "tests/support/AnotherUser.h"
#include "tests/support/ConcurrencyTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <semaphore.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using tessik::CAutoSemaphore;
using tessik::CSemaphore;
using tessik::CSemaphoreRef;
using tessik::testing::expectException;
using tessik::testing::systemErrorText;

namespace {

// Gives each test fresh semaphore names and removes them afterwards.
class Semaphore : public testing::Test {
  protected:
    void TearDown() override {
        for (const auto &name : m_names) {
            // The result is ignored, because a test may have asked for a name under which no
            // semaphore was made.
            sem_unlink(name.c_str());
        }
    }
    // The pointer leads into a string held by the vector. Use it before the next newName() call,
    // as growth of the vector may move the strings.
    const char *newName() {
        m_names.push_back("/" + concurrency_test::uniqueName("sem"));
        return m_names.back().c_str();
    }

  private:
    std::vector<std::string> m_names;
};

mode_t modeOf(const std::string &semaphoreName) {
    struct stat status {};
    // glibc keeps the semaphore "/x" in the file /dev/shm/sem.x, so the leading slash is cut off
    // and the prefix put before the rest.
    EXPECT_EQ(stat(("/dev/shm/sem." + semaphoreName.substr(1)).c_str(), &status), 0) << semaphoreName;
    // The mask drops the file type and leaves the permission bits.
    return status.st_mode & 07777;
}

} // namespace

TEST_F(Semaphore, ObjectsOnOneNameShareItsUnits) {
    const char *name = newName();
    CSemaphoreRef first(new CSemaphore(name, 1));
    CSemaphoreRef second(new CSemaphore(name, 1));
    EXPECT_TRUE(first->isAllocated());
    EXPECT_TRUE(first->lockWithoutBlocking());
    EXPECT_TRUE(first->isLocked());
    // The name has a single unit and the first object holds it. isLocked() speaks for the object
    // asked, so it stays false for the second one.
    EXPECT_FALSE(second->lockWithoutBlocking());
    EXPECT_FALSE(second->isLocked());
    first->unlock();
    EXPECT_FALSE(first->isLocked());
    EXPECT_TRUE(second->lockWithBlocking());
    // Destroys an object that still holds the unit. If the destructor kept it, the next try would
    // fail.
    second = nullptr; // gives its unit back
    EXPECT_TRUE(first->lockWithoutBlocking());
    first->unlock();
    first->unlock(); // holds nothing: does nothing
}

TEST_F(Semaphore, AnExistingNameKeepsItsCount) {
    const char *name = newName();
    CSemaphoreRef first(new CSemaphore(name, 1));
    // sem_open uses the initial count only when it creates the semaphore. The 5 is ignored, and
    // the one unit is gone after the first lock.
    CSemaphoreRef second(new CSemaphore(name, 5));
    EXPECT_TRUE(first->lockWithoutBlocking());
    EXPECT_FALSE(second->lockWithoutBlocking());
}

TEST_F(Semaphore, ASecondLockThroughOneObjectIsRefused) {
    const char *name = newName();
    // Two units, so a refused second lock comes from the object's own rule and not from an empty
    // semaphore.
    CSemaphoreRef semaphore(new CSemaphore(name, 2));
    EXPECT_TRUE(semaphore->lockWithBlocking());
    expectException([&] { semaphore->lockWithBlocking(); }, tessik::kinds::kParam,
                    "semaphore is already locked through this CSemaphore!");
    expectException([&] { semaphore->lockWithoutBlocking(); }, tessik::kinds::kParam,
                    "semaphore is already locked through this CSemaphore!");
    semaphore->unlock();
    // Only the one unit was taken: both are free again.
    CSemaphoreRef other(new CSemaphore(name, 2));
    // Had a refused call taken a unit, two locks and one unlock would leave 2 - 2 + 1 = 1, and the
    // second of these tries would fail.
    EXPECT_TRUE(semaphore->lockWithoutBlocking());
    EXPECT_TRUE(other->lockWithoutBlocking());
}

TEST_F(Semaphore, RefusesBadArgumentsAndUseBeforeOpening) {
    const char *name = newName();
    for (int count : {0, -1}) {
        try {
            CSemaphore refused(name, count);
            ADD_FAILURE() << count;
        } catch (const tessik::CException &e) {
            EXPECT_EQ(e.getKind().word(), tessik::kinds::kParam);
        }
    }
    expectException([] { CSemaphore refused(nullptr, 1); }, tessik::kinds::kNullPointer,
                    "Error: semaphoreName is null!");

    // The default constructor opens nothing, so each operation is refused until
    // allocateSemaphore() has succeeded.
    CSemaphoreRef unopened(new CSemaphore);
    EXPECT_FALSE(unopened->isAllocated());
    expectException([&] { unopened->lockWithBlocking(); }, tessik::kinds::kNullPointer, "Error: m_semaphore is null!");
    expectException([&] { unopened->lockWithoutBlocking(); }, tessik::kinds::kNullPointer,
                    "Error: m_semaphore is null!");
    expectException([&] { unopened->unlock(); }, tessik::kinds::kNullPointer, "Error: m_semaphore is null!");
    expectException([&] { unopened->isLocked(); }, tessik::kinds::kNullPointer, "Error: m_semaphore is null!");
    // A semaphore name may have a slash only at its start, so the system answers EINVAL. The
    // failure leaves the object unopened and fit for another attempt, which follows.
    expectException([&] { unopened->allocateSemaphore("/tessik/with/slashes", 1); }, tessik::kinds::kNullPointer,
                    systemErrorText(EINVAL) + "couldn't allocate semaphore for name = '/tessik/with/slashes'");
    EXPECT_FALSE(unopened->isAllocated());
    unopened->allocateSemaphore(name, 1);
    EXPECT_TRUE(unopened->isAllocated());
    expectException([&] { unopened->allocateSemaphore(name, 1); }, tessik::kinds::kParam,
                    "semaphore is already allocated!");
}

TEST_F(Semaphore, IsPrivateToTheUser) {
    // With an empty umask the mode below is the one the class asked for, with no bits removed by
    // the process.
    const mode_t saved = umask(0);
    const std::string name = newName();
    CSemaphoreRef semaphore(new CSemaphore(name.c_str(), 1));
    umask(saved);
    EXPECT_EQ(modeOf(name), mode_t(0600));
}

TEST_F(Semaphore, ANameThatIsNotThisUsersAloneIsRefused) {
    // A live semaphore of one unit, laid out as sem_open makes one.
    const std::string oneUnit = "{ printf \"\\001\"; head -c 31 /dev/zero; }";
    struct Case {
        const char *what;
        std::string asAnotherUser; // made by uid 65534, with the file as $f
        std::string asThisUser;    // then changed by this user
    };
    // The cases differ in what is wrong: the owner, the mode or the kind of file. In the last one
    // the link's target belongs to this user with mode 0600 and would pass by itself, so the link
    // is what must be refused.
    const Case cases[] = {
        {"another user's, open to all", "umask 0; " + oneUnit + " > $f", ""},
        {"this user's, readable by others", "", "umask 0; " + oneUnit + " > $f; chmod 0604 $f"},
        {"a link to this user's own", "", oneUnit + " > $f.target; chmod 0600 $f.target; ln -s $f.target $f"},
    };
    for (const Case &c : cases) {
        const char *name = newName();
        const std::string file = "/dev/shm/sem." + std::string(name + 1);
        const std::string assign = "f=" + file + "; ";
        if (!c.asAnotherUser.empty()) {
            const std::string unavailable = tessik::testing::runAsAnotherUser(assign + c.asAnotherUser);
            if (!unavailable.empty()) {
                GTEST_SKIP() << unavailable;
            }
        }
        if (!c.asThisUser.empty()) {
            // The single quotes stop the outer shell from expanding $f before the inner one has
            // assigned it. The scripts in the cases therefore must contain no single quotes.
            EXPECT_EQ(std::system(("/bin/sh -c '" + assign + c.asThisUser + "'").c_str()), 0) << c.what;
        }
        expectException([&] { CSemaphore semaphore(name, 1); }, tessik::kinds::kNullPointer,
                        systemErrorText(EPERM) + "semaphore " + name + " belongs to another user or is open to others");
        // The link's target has a name of its own that TearDown does not know. For the other cases
        // there is nothing to remove.
        std::remove((file + ".target").c_str());
    }
}

TEST_F(Semaphore, ExcludesAnotherProcess) {
    const char *name = newName();
    CSemaphoreRef held(new CSemaphore(name, 1));
    ASSERT_TRUE(held->lockWithBlocking());
    concurrency_test::CPipeSignal tried;
    const pid_t child = concurrency_test::startChild([&] {
        // The child opens the name itself, so the two processes share the system's semaphore and
        // no object state.
        CSemaphore own(name, 1);
        const bool gotItWhileHeld = own.lockWithoutBlocking();
        tried.send();
        // Exit code 0 needs a failed try followed by a successful wait. If the try had taken the
        // unit, the && would stop before the blocking call.
        return !gotItWhileHeld && own.lockWithBlocking() ? 0 : 1;
    });
    // Waits until the child has made its try, since an earlier unlock here would let that try
    // succeed.
    ASSERT_TRUE(tried.receive());
    // Gives the child time to enter its blocking lock. Were it let through wrongly, it would exit,
    // and waitpid would return its id instead of 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0); // still waiting for the unit
    held->unlock();
    EXPECT_EQ(concurrency_test::waitForChild(child), 0);
}

TEST_F(Semaphore, AGuardGivesBackOnlyWhatItTook) {
    const char *name = newName();
    CSemaphoreRef bound(new CSemaphore(name, 1));
    CSemaphoreRef other(new CSemaphore(name, 1));
    {
        // Building the guard takes nothing; it locks on request and gives the unit back at the end
        // of the scope.
        CAutoSemaphore guard(bound);
        EXPECT_FALSE(bound->isLocked());
        EXPECT_TRUE(guard.lockWithBlocking());
        EXPECT_FALSE(other->lockWithoutBlocking());
        expectException([&] { guard.lockWithBlocking(); }, tessik::kinds::kParam,
                        "semaphore is already locked through CAutoSemaphore!");
        // If the guard could change semaphores while locked, it would later unlock one it had
        // never locked and leave the first one held.
        expectException([&] { guard.setSemaphore(other); }, tessik::kinds::kParam,
                        "semaphore is locked through CAutoSemaphore: it cannot be changed!");
    }
    EXPECT_FALSE(bound->isLocked());
    ASSERT_TRUE(other->lockWithoutBlocking());
    {
        CAutoSemaphore guard(bound);
        EXPECT_FALSE(guard.lockWithoutBlocking());
    }
    EXPECT_TRUE(other->isLocked()); // the failed guard released nothing
    other->unlock();

    // setSemaphore() writes through to the variable the guard was built on, as the check below
    // shows. The copy keeps bound pointing at its own semaphore.
    CSemaphoreRef rebound = bound;
    CAutoSemaphore guard(rebound);
    guard.setSemaphore(other);
    EXPECT_EQ(rebound.get(), other.get());
    CSemaphoreRef none;
    expectException([&] { guard.setSemaphore(none); }, tessik::kinds::kNullPointer,
                    "Error: (CSemaphoreRef) ref is null!");
    // The constructor accepts a null reference, unlike setSemaphore(), and the error comes at the
    // first lock.
    CAutoSemaphore unbound(none);
    expectException([&] { unbound.lockWithBlocking(); }, tessik::kinds::kNullPointer, "Error: m_semaphore is null!");
    unbound.unlock(); // holds nothing
}
