/*
 * Tests registering, finding, opening and closing components, down to the requests their routines
 * receive. The routines note what they get in a global list, and the tests compare that list with
 * the calls they made. The fixture resets the globals before each of its tests and unregisters
 * what was added afterwards. Later tests cover a routine that opens another component, and several
 * threads opening instances at once.
 */
#include "platform/movies/Components.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr OSType kType = 0x74547374;    // 'tTst'
constexpr OSType kSubType = 0x61626364; // 'abcd'
constexpr OSType kOther = 0x6f746872;   // 'othr'

// The requests the test components received: which component, which
// selector, which instance.
struct Request {
    int component;
    SInt16 selector;
    ComponentInstance instance;
    // Lets whole lists of requests be compared in a single expectation.
    friend bool operator==(const Request &, const Request &) = default;
};
std::vector<Request> gRequests;
// What the first two components answer when opened; anything but noErr is a refusal.
ComponentResult gOpenResult = noErr;

Request record(int component, const ComponentParameters *params) {
    // For open and close requests the first parameter is the instance, so a test can compare it
    // with the one the caller was given.
    Request request{component, params->what, reinterpret_cast<ComponentInstance>(params->params[0])};
    gRequests.push_back(request);
    return request;
}

ComponentResult firstComponent(ComponentParameters *params, Handle storage) {
    // No test sets a storage handle on an instance, so none may turn up here.
    EXPECT_EQ(storage, nullptr);
    // The set result applies to opening alone; closing still succeeds when an opening was refused.
    return record(1, params).selector == kComponentOpenSelect ? gOpenResult : noErr;
}

ComponentResult secondComponent(ComponentParameters *params, Handle) {
    return record(2, params).selector == kComponentOpenSelect ? gOpenResult : noErr;
}

// Opens a component of kOther while it is itself being opened, and closes
// it with its own close.
ComponentInstance gInner = nullptr;
// Calls back into the registry while the registry is calling it. A plain lock held around the
// routine would hang here. The result of closing the inner instance becomes the answer to the
// outer close.
ComponentResult nestingComponent(ComponentParameters *params, Handle) {
    if (params->what == kComponentOpenSelect) {
        gInner = OpenDefaultComponent(kOther, kSubType);
        return gInner == nullptr ? -1 : noErr;
    }
    return CloseComponent(gInner);
}

ComponentDescription description(OSType type, OSType subType) { return ComponentDescription{type, subType, 0, 0, 0}; }

class Components : public ::testing::Test {
  protected:
    Component add(ComponentRoutineUPP entry, OSType type = kType, OSType subType = kSubType) {
        const ComponentDescription wanted = description(type, subType);
        Component component = RegisterComponent(&wanted, entry, 1, nullptr, nullptr, nullptr);
        EXPECT_NE(component, nullptr);
        // Remembered for TearDown, so a test need not unregister it, even when it stops early.
        m_registered.push_back(component);
        return component;
    }

    void SetUp() override {
        gRequests.clear();
        gOpenResult = noErr;
    }
    void TearDown() override {
        for (Component component : m_registered) {
            // The result is ignored because a test may have unregistered the component already.
            UnregisterComponent(component);
        }
    }

    std::vector<Component> m_registered;
};

} // namespace

TEST_F(Components, OpenAndCloseSendTheirRequestsWithTheInstance) {
    add(firstComponent);
    ComponentInstance instance = OpenDefaultComponent(kType, kSubType);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(gRequests, (std::vector<Request>{{1, kComponentOpenSelect, instance}}));

    EXPECT_EQ(CloseComponent(instance), noErr);
    EXPECT_EQ(gRequests.back(), (Request{1, kComponentCloseSelect, instance}));

    // A closed instance is refused without troubling the component, hence still two requests at
    // the end.
    EXPECT_EQ(CloseComponent(instance), badComponentInstance);
    EXPECT_EQ(CloseComponent(nullptr), badComponentInstance);
    EXPECT_EQ(gRequests.size(), 2u);
}

TEST_F(Components, OnlyTheExactTypeAndSubtypeAreFound) {
    add(firstComponent);
    // One half of the pair fits in each of the first two calls, which is not enough. Zeros do not
    // act as wildcards either.
    EXPECT_EQ(OpenDefaultComponent(kType, kOther), nullptr);
    EXPECT_EQ(OpenDefaultComponent(kOther, kSubType), nullptr);
    EXPECT_EQ(OpenDefaultComponent(0, 0), nullptr);
    EXPECT_TRUE(gRequests.empty());
}

TEST_F(Components, TheNewestRegistrationServesFirst) {
    add(firstComponent);
    Component newest = add(secondComponent);
    ComponentInstance second = OpenDefaultComponent(kType, kSubType);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(gRequests.back().component, 2);

    // A component with an open instance cannot be removed. Once the instance is closed the removal
    // works, and repeating it finds an id that is no longer valid.
    EXPECT_EQ(UnregisterComponent(newest), validInstancesExist);
    CloseComponent(second);
    EXPECT_EQ(UnregisterComponent(newest), noErr);
    EXPECT_EQ(UnregisterComponent(newest), invalidComponentID);

    ComponentInstance first = OpenDefaultComponent(kType, kSubType);
    ASSERT_NE(first, nullptr);
    // The second instance is closed by now, yet its value must not be handed out again straight
    // away.
    EXPECT_NE(first, second);
    EXPECT_EQ(gRequests.back().component, 1);
    CloseComponent(first);
}

TEST_F(Components, AnInstanceThatRefusesToOpenIsClosedAgain) {
    add(firstComponent);
    gOpenResult = -50;
    EXPECT_EQ(OpenDefaultComponent(kType, kSubType), nullptr);
    // The refused opening is followed by a close request, which gives the component a chance to
    // clean up. The instance it saw is then no longer valid.
    ASSERT_EQ(gRequests.size(), 2u);
    EXPECT_EQ(gRequests[1].selector, kComponentCloseSelect);
    EXPECT_EQ(CloseComponent(gRequests[0].instance), badComponentInstance);
}

TEST_F(Components, AComponentMayOpenAnotherFromItsOwnRoutine) {
    add(nestingComponent);
    add(firstComponent, kOther, kSubType);
    ComponentInstance outer = OpenDefaultComponent(kType, kSubType);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(gInner, nullptr);
    EXPECT_EQ(CloseComponent(outer), noErr);
    // The outer component has closed the inner one already, so closing it here must fail.
    EXPECT_EQ(CloseComponent(gInner), badComponentInstance);
}

namespace {
// Atomic because the routine runs on several threads at the same time.
std::atomic<int> gOpen{0};
ComponentResult countingComponent(ComponentParameters *params, Handle) {
    // Anything but an open request counts as a close, which fits as the test sends nothing else.
    gOpen += params->what == kComponentOpenSelect ? 1 : -1;
    return noErr;
}
} // namespace

TEST(ComponentsConcurrency, ThreadsOpenAndCloseInstances) {
    const ComponentDescription counting = description(kType, kOther);
    Component component = RegisterComponent(&counting, countingComponent, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(component, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                ComponentInstance instance = OpenDefaultComponent(kType, kOther);
                // A failed assertion leaves just this thread's function; the others run on and are
                // still joined.
                ASSERT_NE(instance, nullptr);
                ASSERT_EQ(CloseComponent(instance), noErr);
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    // Four threads with 500 rounds each make 2000 openings and as many closings, so the count must
    // return to 0. It is read after the joins, when no routine can still be running.
    EXPECT_EQ(gOpen.load(), 0);
    EXPECT_EQ(UnregisterComponent(component), noErr);
}
