/*
 * Checks intrusive reference counting: an object starts at zero, each reference adds one, and the
 * reference that brings the count back to zero deletes the object. Small helper classes record
 * destruction or hold other objects, so the tests can see when deletion happens. Misuse throws a
 * CException when it comes from a direct call, but is written to stderr when it surfaces in a
 * destructor. The last tests run retains and releases on several threads at once to show that
 * counts stay exact and deletion happens once.
 */
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/ExceptionKinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using tessik::CException;
using tessik::CSharedObject;
using tessik::CSharedObjectRef;

namespace {

// Counts how many instances are destroyed, so a test sees "exactly once".
class CCounted : public CSharedObject {
  public:
    // The counter belongs to the caller and must outlive the object, so tests declare it before
    // the references. Null means that destruction goes unrecorded. A copied object shares the
    // counter of its source.
    explicit CCounted(int *destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CCounted() override {
        if (m_destroyed != nullptr) {
            ++*m_destroyed;
        }
    }
    int value = 7;

  private:
    int *m_destroyed;
};

// Keeps another object alive: releasing the holder may free the held one.
class CHolder : public CSharedObject {
  public:
    // Destroying the holder drops this reference, which deletes the held object if nothing else
    // refers to it.
    CSharedObjectRef<CCounted> held;
};

// Adds no members, so only the dynamic type separates it from CCounted in the downcast test.
class CDerived : public CCounted {};

void expectNullReferenceError(const CException &e) {
    EXPECT_EQ(e.getKind(), CException::ExceptionKind(tessik::kinds::kParam));
    EXPECT_STREQ(e.getMessage(), "INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
}

} // namespace

TEST(SharedObject, NewObjectHasNoReferencesAndReferencesCountAndDeleteOnce) {
    int destroyed = 0;
    auto *object = new CCounted(&destroyed);
    // Construction takes no reference, so the raw pointer stays valid but unowned until the first
    // reference is made.
    EXPECT_EQ(object->CountReferences(), 0);
    {
        CSharedObjectRef<CCounted> first(object);
        EXPECT_EQ(object->CountReferences(), 1);
        {
            CSharedObjectRef<CCounted> second = first;
            EXPECT_EQ(object->CountReferences(), 2);
        }
        EXPECT_EQ(object->CountReferences(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(SharedObject, SelfAndSamePointerAssignmentKeepTheCount) {
    CSharedObjectRef<CCounted> ref(new CCounted);
    CSharedObjectRef<CCounted> other = ref;
    // The alias names ref itself, so the next assignment is a true self-assignment. The two after
    // it assign the same pointer from another reference and from a raw pointer. Retain and release
    // must balance each time, leaving the count at 2 for ref and other.
    auto &alias = ref;
    ref = alias;
    ref = other;
    ref = ref.get();
    EXPECT_EQ(ref->CountReferences(), 2);
}

TEST(SharedObject, AssigningNullReleasesAndNullReferencesAreInert) {
    int destroyed = 0;
    CSharedObjectRef<CCounted> ref(new CCounted(&destroyed));
    ref = nullptr;
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(ref.isNull());
    EXPECT_EQ(ref.get(), nullptr);
    CSharedObjectRef<CCounted> empty;
    CSharedObjectRef<CCounted> copy = empty;
    EXPECT_FALSE(copy);
}

// Assignment must retain the new object before it releases the old one. In the other order,
// releasing the holder would delete the counted object while ref is still about to take it.
TEST(SharedObject, AssignmentKeepsANewObjectHeldOnlyByTheOldOne) {
    int destroyed = 0;
    CSharedObjectRef<CSharedObject> ref(new CHolder);
    static_cast<CHolder *>(ref.get())->held = new CCounted(&destroyed);
    // The counted object lives only through the holder that ref releases.
    ref = static_cast<CHolder *>(ref.get())->held.get();
    EXPECT_EQ(destroyed, 0);
    // The holder's reference went away with the holder, so only the one in ref is left.
    EXPECT_EQ(ref->CountReferences(), 1);
    EXPECT_EQ(static_cast<CCounted *>(ref.get())->value, 7);
}

TEST(SharedObject, CopyingAnObjectGivesANewUnreferencedObject) {
    CSharedObjectRef<CCounted> a(new CCounted);
    CSharedObjectRef<CCounted> b(new CCounted);
    CSharedObjectRef<CCounted> b2 = b;
    // The copy lives on the stack and must start at 0, not at the 1 held by a. An inherited count
    // would make its destructor report a referenced object.
    CCounted copy(*a);
    EXPECT_EQ(copy.CountReferences(), 0);
    *a = *b;
    // Assigning the contents leaves both counts alone, since they tell who refers to each object:
    // a alone to the first, b and b2 to the second.
    EXPECT_EQ(a->CountReferences(), 1);
    EXPECT_EQ(b->CountReferences(), 2);
}

TEST(SharedObject, ReleaseWithoutRetainThrowsAndLeavesTheLockFree) {
    auto *object = new CCounted;
    try {
        object->Release();
        FAIL() << "Release did not throw";
    } catch (const CException &e) {
        EXPECT_EQ(e.getKind(), CException::ExceptionKind(tessik::kinds::kParam));
        EXPECT_STREQ(e.getMessage(), "REFERENCE WAS SOMEHOW RELEASED TOO MANY TIMES");
    }
    // The count drops to -1 before the exception is thrown, and the failed release does not delete
    // the object. That is why the test deletes it by hand at the end.
    EXPECT_EQ(object->CountReferences(), -1);
    // The lock is free again: a retain goes through.
    object->Retain();
    EXPECT_EQ(object->CountReferences(), 0);
    delete object;
}

// Both operators check for null before handing out the object, whereas get returns the null
// pointer as it is.
TEST(SharedObject, NullReferenceAccessThrowsButRawPointerDoesNot) {
    CSharedObjectRef<CCounted> empty;
    EXPECT_EQ(empty.get(), nullptr);
    try {
        (void)empty->value;
        FAIL();
    } catch (const CException &e) {
        expectNullReferenceError(e);
    }
    try {
        (void)*empty;
        FAIL();
    } catch (const CException &e) {
        expectNullReferenceError(e);
    }
}

TEST(SharedObject, DowncastReferenceYieldsNullForAnotherClass) {
    tessik::CDowncastRef<CDerived, CCounted> derived(new CDerived);
    EXPECT_NE(derived.get(), nullptr);
    // The reference takes any CCounted and does the class check on access: get answers null for
    // the wrong class, while the arrow operator throws. That error has a different kind and
    // message from the one for an empty reference.
    tessik::CDowncastRef<CDerived, CCounted> plain(new CCounted);
    EXPECT_EQ(plain.get(), nullptr);
    // The reference is not null; the object is no CDerived, as a method's
    // null-object guard would find.
    try {
        (void)plain->value;
        FAIL();
    } catch (const CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kNullPointer);
        EXPECT_STREQ(e.getMessage(), "Error: this is null!");
    }
    try {
        (void)tessik::CDowncastRef<CDerived, CCounted>()->value;
        FAIL();
    } catch (const CException &e) {
        expectNullReferenceError(e);
    }
    CSharedObjectRef<CCounted> base = derived;
    // The base reference and the downcast reference point at one object and share its count.
    EXPECT_EQ(base->CountReferences(), 2);
}

// A destructor is noexcept by default, so an exception leaving it would end the process. The
// object therefore reports the count of 1 that it still has as text on stderr.
TEST(SharedObject, DestroyingAReferencedObjectIsReportedNotThrown) {
    testing::internal::CaptureStderr();
    {
        CCounted onStack;
        onStack.Retain();
    }
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("DELETING OBJECT THAT IS REFERENCED (this = 0x"), std::string::npos) << report;
}

TEST(SharedObject, OverReleaseInsideAReferenceIsReportedNotThrown) {
    auto *object = new CCounted;
    EXPECT_THROW(object->Release(), CException); // the count is now -1
    testing::internal::CaptureStderr();
    { CSharedObjectRef<CCounted> ref(object); } // 0, then -1 again as ref goes
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("REFERENCE WAS SOMEHOW RELEASED TOO MANY TIMES"), std::string::npos) << report;
    // The count passed from 0 to -1 without the reference deleting the object, so the test still
    // owns it.
    delete object;
}

TEST(SynchronizerTest, ReleasingAFreeLockThrows) {
    tessik::CSynchronizer lock;
    try {
        lock.Release();
        FAIL();
    } catch (const CException &e) {
        EXPECT_EQ(e.getKind(), CException::ExceptionKind(tessik::kinds::kParam));
        EXPECT_STREQ(e.getMessage(), "trying to release synchronizer you didn't acquire 0");
    }
    // The failed release must leave the lock usable. Its state goes to 1 when acquired and back to
    // 0 when released.
    lock.Acquire();
    EXPECT_EQ(lock.state(), 1u);
    lock.Release();
    EXPECT_EQ(lock.state(), 0u);
}

TEST(SharedObjectConcurrency, CountsStayExactUnderEightThreads) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 1000000;
    int destroyed = 0;
    // This reference stays for the whole run, so the count cannot fall to zero inside the loops
    // and the object is not deleted under the threads.
    CSharedObjectRef<CCounted> shared(new CCounted(&destroyed));
    // The threads spin on this flag until all eight have been created, so that their loops
    // overlap. A lost update in any of the 8,000,000 retain and release pairs would leave the
    // final count off 1.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            CCounted *object = shared.get();
            for (int i = 0; i < kRounds; ++i) {
                object->Retain();
                object->Release();
            }
        });
    }
    go = true;
    // The threads use shared and go by reference, so they must be joined before the count is read
    // and before those locals are destroyed.
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(shared->CountReferences(), 1);
    EXPECT_EQ(destroyed, 0);
}

TEST(SharedObjectConcurrency, LastReferenceDroppedOnAnyThreadDeletesOnce) {
    // The counter is atomic because the destructor may run on any of the threads, or on the main
    // one.
    std::atomic<int> destroyed{0};
    class CAtomicCounted : public CSharedObject {
      public:
        explicit CAtomicCounted(std::atomic<int> &d) : m_d(d) {}
        ~CAtomicCounted() override { ++m_d; }
        std::atomic<int> &m_d;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::thread> threads;
        {
            CSharedObjectRef<CAtomicCounted> shared(new CAtomicCounted(destroyed));
            for (int t = 0; t < 4; ++t) {
                // The capture takes its reference on the main thread while shared is still alive.
                // The lambda is mutable so that it can clear its own copy.
                threads.emplace_back([copy = shared]() mutable {
                    for (int i = 0; i < 100; ++i) {
                        CSharedObjectRef<CAtomicCounted> local = copy;
                    }
                    copy = nullptr;
                });
            }
        }
        // The block above has already dropped shared while threads may still be running, so the
        // last release can fall on any of the five threads. Joining makes sure all of them are
        // done before the next round.
        for (auto &thread : threads) {
            thread.join();
        }
    }
    // There is one object per round, so a double deletion or a leak would move the total away from
    // 200.
    EXPECT_EQ(destroyed.load(), 200);
}
