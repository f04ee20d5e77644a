/*
 * Checks the scripting component calls: compiling, storing, loading, disposing, executing and
 * querying scripts. The fixture opens one component instance per test and closes it afterwards;
 * script ids are used together with that instance. Source text goes in through a descriptor, and
 * the status of the last compile stays in the fixture for the test to check before it uses the id.
 */
#include "platform/scripting/OSA.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class OSATest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_component = OpenDefaultComponent(kOSAComponentType, kOSAGenericScriptingComponentSubtype);
        ASSERT_NE(m_component, nullptr);
    }
    void TearDown() override { CloseComponent(m_component); }

    OSAID compile(const std::string &source) {
        AEDesc text;
        EXPECT_EQ(AECreateDesc(typeChar, source.data(), Size(source.size()), &text), noErr);
        OSAID id = kOSANullScript;
        // On failure the id may still be the null script set above, so callers look at m_status
        // first.
        m_status = OSACompile(m_component, &text, kOSAModeCompileIntoContext, &id);
        AEDisposeDesc(&text);
        return id;
    }

    ComponentInstance m_component = nullptr;
    OSAError m_status = noErr;
};

} // namespace

TEST_F(OSATest, StoresWhatLoadsAndTheStorageQueryAcceptsOnlyThat) {
    const OSAID id = compile("#!/bin/sh\nexit 0\n");
    ASSERT_EQ(m_status, noErr);
    AEDesc stored;
    ASSERT_EQ(OSAStore(m_component, id, typeOSAGenericStorage, kOSAModeNull, &stored), noErr);
    DescType type = 0;
    EXPECT_EQ(OSAGetStorageType(stored.dataHandle, &type), noErr);
    EXPECT_EQ(type, typeOSAGenericStorage);
    OSAID loaded = kOSANullScript;
    EXPECT_EQ(OSALoad(m_component, &stored, kOSAModeNull, &loaded), noErr);
    // Loading makes a script of its own beside the compiled one, so the two ids differ and are
    // disposed of separately.
    EXPECT_NE(loaded, id);
    AEDisposeDesc(&stored);

    AEDesc text;
    // Plain text in a valid handle is still not script storage, so the query must look at the
    // content.
    ASSERT_EQ(AECreateDesc(typeChar, "TSKSCPT1", 8, &text), noErr);
    EXPECT_EQ(OSAGetStorageType(text.dataHandle, &type), errOSABadStorageType);
    AEDisposeDesc(&text);
    EXPECT_EQ(OSADispose(m_component, loaded), noErr);
    EXPECT_EQ(OSADispose(m_component, loaded), errOSAInvalidID);
}

TEST_F(OSATest, AnswersOnlyTheOpenDocumentsEventAndOnlyItsOwnInstances) {
    const OSAID id = compile("#!/bin/sh\nexit 0\n");
    AppleEvent quit;
    ASSERT_EQ(AECreateAppleEvent(kCoreEventClass, 0x71756974 /* 'quit' */, nullptr, kAutoGenerateReturnID,
                                 kAnyTransactionID, &quit),
              noErr);
    // Starts at a non-zero value.
    OSAID result = 1;
    EXPECT_EQ(OSAExecuteEvent(m_component, &quit, id, kOSAModeNull, &result), errAEEventNotHandled);
    AEDisposeDesc(&quit);

    long modified = -1;
    EXPECT_EQ(OSAGetScriptInfo(m_component, id, kOSAScriptIsModified, &modified), noErr);
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(OSAGetScriptInfo(m_component, id, 0x6e6f7065 /* 'nope' */, &modified), errOSABadSelector);
    // A made-up pointer that no open call returned. It must be recognised as foreign without being
    // read through.
    auto *stranger = reinterpret_cast<ComponentInstance>(uintptr_t(0x7fffffff));
    EXPECT_EQ(OSAExecute(stranger, id, kOSANullScript, kOSAModeNull, &result), badComponentInstance);
}
