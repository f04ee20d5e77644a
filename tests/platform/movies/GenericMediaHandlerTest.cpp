/*
 * Drives the built-in generic media handler through Component Manager calls and checks which
 * selectors it answers, what it records, and how the test hooks change it. The fixture opens a
 * default instance before each test and closes it afterwards. The request log, the can-do
 * overrides and the registration are set without naming an instance, so they are shared between
 * tests. TearDown puts the first two back; the test that removes the registration has to restore
 * it itself.
 */
#include "platform/movies/ComponentCalls.h"
#include "platform/movies/MediaHandlers.h"
#include "platform/movies/MoviesTesting.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::movies::testing::takeGenericMediaHandlerRequests;

class GenericMediaHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(EnterMovies(), noErr);
        m_instance = OpenDefaultComponent(MediaHandlerType, kGenericMediaHandlerSubType);
        ASSERT_NE(m_instance, nullptr);
    }
    void TearDown() override {
        CloseComponent(m_instance);
        platform::movies::testing::resetGenericMediaHandlerCanDo();
        // Draining after the close also drops whatever the close recorded. The log test expects
        // its own open request as the first entry, so leftovers would shift every index.
        takeGenericMediaHandlerRequests();
    }

    ComponentInstance m_instance = nullptr;
};

TEST_F(GenericMediaHandlerTest, AnswersMediaHandlerRequestsOnly) {
    // The rows straddle both edges of the accepted range: 0x500 and 0x5FF are answered, while
    // 0x4FF and 0x600 get badComponentSelector and a can-do of 0.
    const struct {
        SInt16 selector;
        ComponentResult answer;
        ComponentResult canDo;
    } table[] = {
        {0x500, noErr, 1},
        {0x50E, noErr, 1},
        {0x5FF, noErr, 1},
        {0x4FF, badComponentSelector, 0},
        {0x600, badComponentSelector, 0},
        {0, badComponentSelector, 0},
        {kComponentVersionSelect, badComponentSelector, 0},
    };
    for (const auto &row : table) {
        EXPECT_EQ(CallComponentRequest(m_instance, row.selector, long(0)), row.answer) << std::hex << row.selector;
        EXPECT_EQ(ComponentFunctionImplemented(m_instance, row.selector), row.canDo) << std::hex << row.selector;
    }
    // The target selector lies outside that range but is still reported as implemented.
    EXPECT_EQ(ComponentFunctionImplemented(m_instance, kComponentTargetSelect), 1);
}

TEST_F(GenericMediaHandlerTest, RecordsEachRequestWithItsTarget) {
    // An arbitrary pointer value; the test only compares it.
    const auto outer = reinterpret_cast<ComponentInstance>(uintptr_t(0x1234));
    EXPECT_EQ(CallComponentRequest(m_instance, 0x504), noErr);
    EXPECT_EQ(ComponentSetTarget(m_instance, outer), noErr);
    EXPECT_EQ(CallComponentRequest(m_instance, 0x700), badComponentSelector);
    const std::vector<platform::movies::testing::MediaHandlerRequest> requests = takeGenericMediaHandlerRequests();
    // The open comes from SetUp. The refused 0x700 is logged too, and the target request already
    // carries the new target.
    ASSERT_EQ(requests.size(), 4u);
    const SInt16 selectors[] = {kComponentOpenSelect, 0x504, kComponentTargetSelect, 0x700};
    const ComponentInstance targets[] = {m_instance, m_instance, outer, outer};
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].selector, selectors[i]) << i;
        EXPECT_EQ(requests[i].target, targets[i]) << i;
    }
}

TEST_F(GenericMediaHandlerTest, HooksChangeCanDoAndRegistration) {
    platform::movies::testing::setGenericMediaHandlerCanDo(0x50C, 0);
    platform::movies::testing::setGenericMediaHandlerCanDo(0x700, 1);
    EXPECT_EQ(ComponentFunctionImplemented(m_instance, 0x50C), 0);
    EXPECT_EQ(ComponentFunctionImplemented(m_instance, 0x700), 1);
    platform::movies::testing::resetGenericMediaHandlerCanDo();
    EXPECT_EQ(ComponentFunctionImplemented(m_instance, 0x50C), 1);

    // An open instance keeps the registration; once closed it can go.
    EXPECT_EQ(platform::movies::testing::setGenericMediaHandlerRegistered(false), validInstancesExist);
    CloseComponent(m_instance);
    EXPECT_EQ(platform::movies::testing::setGenericMediaHandlerRegistered(false), noErr);
    EXPECT_EQ(OpenDefaultComponent(MediaHandlerType, kGenericMediaHandlerSubType), nullptr);
    EXPECT_EQ(EnterMovies(), noErr);
    EXPECT_EQ(OpenDefaultComponent(MediaHandlerType, kGenericMediaHandlerSubType), nullptr)
        << "entering again registers nothing";
    EXPECT_EQ(platform::movies::testing::setGenericMediaHandlerRegistered(true), noErr);
    // TearDown closes m_instance, so it must hold a live instance again in place of the one closed
    // above.
    m_instance = OpenDefaultComponent(MediaHandlerType, kGenericMediaHandlerSubType);
    EXPECT_NE(m_instance, nullptr);
}

} // namespace
