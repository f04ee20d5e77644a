/*
 * Checks that the component wrapper closes its instance exactly when it should: when the last
 * shared reference goes, or when another instance takes its place. A small component is registered
 * for each test and notes in a map whether an instance is open. The tests then look an instance up
 * in that map after each change of reference.
 */
#include "tessik/base/CComponentInstance.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/ExceptionKinds.h"

#include <gtest/gtest.h>

#include <map>

using tessik::CComponentInstance;
using tessik::CException;
using tessik::CSharedObjectRef;

namespace {

constexpr OSType kScriptingType = 0x6f736120; // 'osa '
constexpr OSType kScriptSubType = 0x73637074; // 'scpt'

// Whether each instance the test component served is open.
std::map<ComponentInstance, bool> gOpen;

// The component manager calls this for each request, with the instance as the first parameter. An
// open request marks the instance open and another request, such as close, marks it closed.
// Entries stay in the map after closing, so its size counts the instances served since SetUp.
ComponentResult scriptingComponent(ComponentParameters *params, Handle) {
    gOpen[reinterpret_cast<ComponentInstance>(params->params[0])] = params->what == kComponentOpenSelect;
    return noErr;
}

class CComponentInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gOpen.clear();
        const ComponentDescription description{kScriptingType, kScriptSubType, 0, 0, 0};
        m_component = RegisterComponent(&description, scriptingComponent, 1, nullptr, nullptr, nullptr);
        ASSERT_NE(m_component, nullptr);
    }
    // Runs after the test body's locals are destroyed, so the wrappers have let go of their
    // instances before the component is unregistered.
    void TearDown() override { EXPECT_EQ(UnregisterComponent(m_component), noErr); }

    Component m_component = nullptr;
};

} // namespace

TEST_F(CComponentInstanceTest, TheLastReferenceClosesTheOpenedInstance) {
    CSharedObjectRef<CComponentInstance> held = new CComponentInstance(kScriptingType, kScriptSubType);
    ComponentInstance instance = held->getComponentInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(gOpen.at(instance));
    CSharedObjectRef<CComponentInstance> second = held;
    held = nullptr;
    EXPECT_TRUE(gOpen.at(instance));
    second = nullptr;
    EXPECT_FALSE(gOpen.at(instance));
}

TEST_F(CComponentInstanceTest, AMissingComponentThrows) {
    try {
        CComponentInstance instance(kScriptingType, 0x6e6f6e65); // 'none'
        FAIL() << "opened a component that is not registered";
    } catch (const CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kNullPointer);
        EXPECT_STREQ(e.getMessage(), "Error: m_ci is null!");
    }
    // The registered component has another subtype and must not have been opened in place of the
    // missing one.
    EXPECT_TRUE(gOpen.empty());
}

TEST_F(CComponentInstanceTest, AnEmptyObjectIsFilledByItsCreator) {
    CSharedObjectRef<CComponentInstance> held = new CComponentInstance();
    EXPECT_EQ(held->getComponentInstance(), nullptr);

    ComponentInstance first = OpenDefaultComponent(kScriptingType, kScriptSubType);
    held->setComponentInstance(first);
    // Setting the instance already held must not close it, as closing the old one unconditionally
    // would.
    held->setComponentInstance(first);
    EXPECT_TRUE(gOpen.at(first));

    ComponentInstance second = OpenDefaultComponent(kScriptingType, kScriptSubType);
    // The wrapper owns what it is given, so taking the second instance closes the first.
    held->setComponentInstance(second);
    EXPECT_FALSE(gOpen.at(first));
    EXPECT_EQ(held->getComponentInstance(), second);

    held = nullptr;
    EXPECT_FALSE(gOpen.at(second));
    EXPECT_EQ(gOpen.size(), 2u);
}
