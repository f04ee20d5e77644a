/*
 * Checks a C++ wrapper that passes view-extension calls on to a reference-counted owner, and the
 * smart reference that retains such objects. An object made with new starts with a count of one,
 * which the test gives up itself through release. Retain counts are read between steps, so that
 * each hold taken or dropped shows up as a change of one.
 */
#include "tessik/base/CUIExtension.h"
#include "platform/objc/NSView.h"
#include "tessik/base/CException.h"
#include "tessik/base/CSharedNSRef.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/NSUIExtension.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessik::CException;
using tessik::CSharedNSRef;
using tessik::CSharedObjectRef;
using tessik::CUIExtension;

namespace {

// Records what it is asked and answers with the view it was installed in.
class RecordingUIExtension : public NSUIExtension {
  public:
    explicit RecordingUIExtension(std::vector<std::string> &calls) : m_calls(calls) {}

    bool installIntoView(NSView *view) override {
        m_calls.push_back("install");
        // Kept without a retain, so the test has to hold the view for as long as it may be asked
        // for.
        m_superview = view;
        return true;
    }
    NSView *view() override { return m_superview; }
    void start() override { m_calls.push_back("start"); }
    void stop() override { m_calls.push_back("stop"); }

  private:
    // Refers to the test's own vector, which must outlive this object. That lets the calls be read
    // after the owner is gone.
    std::vector<std::string> &m_calls;
};

} // namespace

TEST(CUIExtension, OverAnOwnerThatOverridesNothingAnswersFalseAndNull) {
    auto *owner = new NSUIExtension;
    auto *superview = new NSView;
    {
        CSharedObjectRef<CUIExtension> extension(new CUIExtension(owner));
        // One hold from new and one taken by the wrapper. The count is back to 1 once the wrapper
        // has gone.
        EXPECT_EQ(owner->retainCount(), 2);
        EXPECT_FALSE(extension->installIntoView(superview));
        EXPECT_EQ(extension->view(), nullptr);
        extension->start();
        extension->stop();
    }
    EXPECT_EQ(owner->retainCount(), 1);
    owner->release();
    superview->release();
}

TEST(CUIExtension, ForwardsEachOperationToItsOwner) {
    std::vector<std::string> calls;
    auto *owner = new RecordingUIExtension(calls);
    auto *superview = new NSView;
    CSharedObjectRef<CUIExtension> extension(new CUIExtension(owner));
    // From here the wrapper holds the only reference, so the owner lives exactly as long as the
    // wrapper keeps it.
    owner->release();

    EXPECT_TRUE(extension->installIntoView(superview));
    EXPECT_EQ(extension->view(), superview);
    extension->start();
    extension->stop();
    EXPECT_EQ(calls, (std::vector<std::string>{"install", "start", "stop"}));
    // Drops the wrapper, and its owner with it, before the view that the owner points to is
    // released.
    extension = nullptr;
    superview->release();
}

TEST(CUIExtension, WithoutAnOwnerItThrows) {
    // A null owner is accepted here. Only the first call that needs it throws.
    CSharedObjectRef<CUIExtension> extension(new CUIExtension(nullptr));
    try {
        extension->start();
        FAIL() << "no exception";
    } catch (const CException &e) {
        EXPECT_STREQ(e.getMessage(), "Error: m_owner is null!");
    }
}

TEST(CSharedNSRef, RetainsWhileItPointsAtAnObject) {
    auto *view = new NSView;
    {
        CSharedNSRef<NSView> first(view);
        EXPECT_EQ(view->retainCount(), 2);
        CSharedNSRef<NSView> copy(first);
        EXPECT_EQ(view->retainCount(), 3);
        CSharedNSRef<NSView> other;
        EXPECT_TRUE(other.isNull());
        other = copy;
        EXPECT_EQ(view->retainCount(), 4);
        // The empty temporary adds no hold, so assigning it only drops the one other had: 4
        // becomes 3.
        other = CSharedNSRef<NSView>();
        EXPECT_EQ(view->retainCount(), 3);
        const CSharedNSRef<NSView> &same = copy;
        // Self-assignment through a second name must leave the count at 3, with no hold lost or
        // added.
        copy = same;
        EXPECT_EQ(copy.get(), view);
        EXPECT_EQ(view->retainCount(), 3);
    }
    // Both references that still pointed at the view have gone out of scope, which takes 3 down to
    // the test's own 1.
    EXPECT_EQ(view->retainCount(), 1);
    view->release();
}

TEST(CSharedNSRef, MemberAccessThroughANullReferenceThrows) {
    CSharedNSRef<NSView> empty;
    // Asking for the pointer of an empty reference is allowed. Only member access is checked.
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_THROW(empty->retainCount(), CException);
}
