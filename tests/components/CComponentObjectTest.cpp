/*
 * Drives the component base class through the component manager: a factory is registered, an
 * instance is opened by type and subtype, and requests are sent to it. The test component answers
 * with its factory's tag, which shows who made it, and notes the last selector it saw, which shows
 * whether a request got as far as the object. Registrations are not undone, so each registering
 * test takes a fresh subtype and keeps its factories in static storage. The last test needs no
 * component and checks the selector name lookup.
 */
#include "tessik/components/CComponentObject.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

using tessik::CComponentObject;
using tessik::CException;

namespace {

constexpr OSType kType = 0x74737431;  // 'tst1'
constexpr OSType kMaker = 0x74657374; // 'test'
constexpr SInt16 kThrowSelect = 7;    // throws the request's exception
constexpr SInt16 kAnswerSelect = 8;   // answers the factory's tag

// What kThrowSelect throws.
enum class Thrown { kNoSpace, kParamWithoutError, kError39, kBadAlloc, kOther };

// A component answering with the tag of the factory that made it.
class TestComponent : public CComponentObject {
  public:
    TestComponent(ComponentInstance self, int tag) : CComponentObject(self), m_tag(tag) {}

    ComponentResult subComponentMainEntry(ComponentParameters *params) override {
        // Noted before anything can throw. The field is static, so a test reads it without having
        // to reach the object behind the instance.
        m_lastSelector = params->what;
        if (params->what == kThrowSelect) {
            throwKind(static_cast<Thrown>(params->params[0]));
        }
        return params->what == kAnswerSelect ? m_tag : 0;
    }
    // kThrowSelect is left out although the entry above handles it, so the tests can tell what is
    // claimed from what is dispatched.
    ComponentResult canDo(short selector) override { return selector == kAnswerSelect ? 1 : 0; }

    static SInt16 m_lastSelector;

  private:
    [[noreturn]] static void throwKind(Thrown kind) {
        switch (kind) {
        case Thrown::kNoSpace:
            CException(tessik::kinds::kDeviceFull).Throw();
        case Thrown::kParamWithoutError:
            tessik::CParamException(CException::kParamError, "no error number").Throw();
        case Thrown::kError39:
            CException(CException::kIOError, -39).Throw();
        case Thrown::kBadAlloc:
            throw std::bad_alloc();
        case Thrown::kOther:
            throw std::runtime_error("not a framework exception");
        }
        // The cases have no break and rely on each one leaving by a throw; this line serves a
        // value outside the enum.
        throw std::logic_error("unknown kind");
    }

    int m_tag;
};
SInt16 TestComponent::m_lastSelector = 0;

class TestFactory : public CComponentObject::CComponentObjectFactory {
  public:
    TestFactory(OSType subType, int tag, const char *name = nullptr, bool fails = false)
        : CComponentObjectFactory(ComponentDescription{kType, subType, kMaker, 0, 0}), m_tag(tag), m_name(name),
          m_fails(fails) {}

    tessik::CStringRef getName() override { return m_name == nullptr ? tessik::CStringRef() : tessik::CSTR(m_name); }
    CComponentObject *makeInstance(ComponentInstance instance) override {
        if (m_fails) {
            tessik::CParamException(CException::kParamError, "refused").Throw();
        }
        return new TestComponent(instance, m_tag);
    }

  private:
    int m_tag;
    const char *m_name;
    bool m_fails;
};

// Factories live as long as the process, as the component manager keeps
// their registrations.
OSType nextSubType() {
    static OSType subType = 0x61616130; // 'aaa0'
    // The increment comes first, so the first subtype handed out is 0x61616131. A subtype used
    // once is not handed out again, which keeps one test's registrations from answering another
    // test's open.
    return ++subType;
}

// The name a registered component was given ("" for none).
std::string registeredName(ComponentInstance instance) {
    Handle name = NewHandle(0);
    EXPECT_EQ(GetComponentInfo(reinterpret_cast<Component>(instance), nullptr, name, nullptr, nullptr), noErr);
    std::string text;
    // A component without a name leaves the handle at size 0, and then there is no length byte to
    // read.
    if (GetHandleSize(name) > 0) {
        // The name is a Pascal string: its first byte is the length and the text follows. Going
        // through UInt8 matters for long names, as a length of 255 read as a signed char is -1 and
        // would become a huge size_t.
        text.assign(*name + 1, size_t(UInt8((*name)[0])));
    }
    DisposeHandle(name);
    return text;
}

// Closes the instance at the end of the scope. A failed open leaves null, which the destructor
// skips, so a test may return early from an ASSERT.
struct OpenInstance {
    explicit OpenInstance(OSType subType) : instance(OpenDefaultComponent(kType, subType)) {}
    ~OpenInstance() {
        if (instance != nullptr) {
            CloseComponent(instance);
        }
    }
    ComponentInstance instance;
};

TEST(CComponentObject, RegisteredFactoryServesRequestsAndTheLatestRegistrationWins) {
    const OSType subType = nextSubType();
    static TestFactory first(subType, 1), second(subType, 2);
    CComponentObject::sRegister(&first);
    {
        OpenInstance open(subType);
        ASSERT_NE(open.instance, nullptr);
        EXPECT_EQ(CallComponentRequest(open.instance, kAnswerSelect), 1);
        EXPECT_EQ(registeredName(open.instance), "");
    }
    // The second factory has the same description as the first, whose instance was closed at the
    // end of the block above. The next open must therefore answer 2, not 1.
    CComponentObject::sRegister(&second);
    OpenInstance open(subType);
    ASSERT_NE(open.instance, nullptr);
    EXPECT_EQ(CallComponentRequest(open.instance, kAnswerSelect), 2);
}

TEST(CComponentObject, AnswersTheRequestsEveryComponentShares) {
    const OSType subType = nextSubType();
    static TestFactory factory(subType, 1);
    CComponentObject::sRegister(&factory);
    OpenInstance open(subType);
    ASSERT_NE(open.instance, nullptr);

    EXPECT_EQ(GetComponentVersion(open.instance), 0x00010001);
    for (SInt16 selector :
         std::initializer_list<SInt16>{kComponentOpenSelect, kComponentCloseSelect, kComponentCanDoSelect,
                                       kComponentVersionSelect, kAnswerSelect}) {
        EXPECT_EQ(ComponentFunctionImplemented(open.instance, selector), 1) << selector;
    }
    EXPECT_EQ(ComponentFunctionImplemented(open.instance, kThrowSelect), 0);

    // Cleared so that a 0 after the next request means the object was not called.
    TestComponent::m_lastSelector = 0;
    EXPECT_EQ(CallComponentRequest(open.instance, SInt16(-5)), -50);
    EXPECT_EQ(TestComponent::m_lastSelector, 0) << "-5 must not reach the object";
    EXPECT_EQ(ComponentSetTarget(open.instance, open.instance), 0);
    EXPECT_EQ(TestComponent::m_lastSelector, kComponentTargetSelect);
}

TEST(CComponentObject, TurnsEveryEscapingExceptionIntoAResult) {
    const OSType subType = nextSubType();
    static TestFactory factory(subType, 1);
    CComponentObject::sRegister(&factory);
    OpenInstance open(subType);
    ASSERT_NE(open.instance, nullptr);
    // An exception with an error number answers with that number, as -39 does. One without gets a
    // result that depends on its kind, -34 for the full device and -50 for the parameter error,
    // and exceptions from outside the framework are mapped too.
    const struct {
        Thrown kind;
        ComponentResult answer;
    } cases[] = {
        {Thrown::kNoSpace, -34}, {Thrown::kParamWithoutError, -50}, {Thrown::kError39, -39}, {Thrown::kBadAlloc, -108},
        {Thrown::kOther, -50},
    };
    for (const auto &c : cases) {
        // The enum value travels as a long in the first parameter, where subComponentMainEntry
        // casts it back.
        EXPECT_EQ(CallComponentRequest(open.instance, kThrowSelect, long(c.kind)), c.answer) << int(c.kind);
    }
    EXPECT_EQ(CallComponentRequest(open.instance, kAnswerSelect), 1) << "the object outlives its failures";
}

TEST(CComponentObject, OpenFailsWhenTheObjectCannotBeMade) {
    const OSType subType = nextSubType();
    // makeInstance throws for this factory; the open has to turn that into a null instance.
    static TestFactory failing(subType, 1, nullptr, true);
    CComponentObject::sRegister(&failing);
    EXPECT_EQ(OpenDefaultComponent(kType, subType), nullptr);

    // A registration of another manufacturer has no factory here.
    const ComponentDescription foreign{kType, subType, 0x6f746872 /* 'othr' */, 0, 0};
    // Registers the shared entry point directly instead of through sRegister, so the manager knows
    // the component but no factory matches its manufacturer. The failing factory has the same type
    // and subtype, so the open below must give null whichever registration is picked.
    ASSERT_NE(RegisterComponent(&foreign, &CComponentObject::sComponentMainEntry, 1, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(OpenDefaultComponent(kType, subType), nullptr);
}

TEST(CComponentObject, NamesUpTo255BytesAreRegistered) {
    const std::string longest(255, 'n');
    const OSType subType = nextSubType();
    // The factory keeps just the pointer from c_str(), so the string must be static as well, and
    // be made before the factory.
    static const std::string kept = longest;
    static TestFactory named(subType, 1, kept.c_str());
    CComponentObject::sRegister(&named);
    OpenInstance open(subType);
    ASSERT_NE(open.instance, nullptr);
    EXPECT_EQ(registeredName(open.instance), longest);

    const OSType refusedType = nextSubType();
    static const std::string tooLong(256, 'n');
    static TestFactory refused(refusedType, 1, tooLong.c_str());
    try {
        CComponentObject::sRegister(&refused);
        ADD_FAILURE() << "a 256-byte name must be refused";
    } catch (const CException &e) {
        EXPECT_EQ(e.getType(), CException::kParamError);
        EXPECT_EQ(std::string(e.getMessage()), "Invalid name, > 255 len " + tooLong);
    }
    // The refusal has to come before the component manager is told of the component, or this open
    // would find it.
    EXPECT_EQ(OpenDefaultComponent(kType, refusedType), nullptr) << "nothing is registered";
}

TEST(CComponentObject, NamesDataHandlerSelectors) {
    // The rows probe the edges of two ranges: 73 has a name and 74 does not, 0x109 has one and
    // 0x115 does not. 255, just below the second range, and the negative selector are refused too.
    const struct {
        int selector;
        const char *name;
    } cases[] = {
        {0, ""},
        {1, "DataHInit"},
        {3, "DataHPutData"},
        {73, "DataHRenameFIle"},
        {74, "out of range"},
        {80, "out of range"},
        {90, "out of range"},
        {91, "out of range"},
        {255, "out of range"},
        {-1, "out of range"},
        {0x100, ""},
        {0x103, "DataHPlaybackHints"},
        {0x109, "DataHMasterDoNotUseCache"},
        {0x115, "out of range"},
        {0x116, "out of range"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(tessik::getSelectorName(c.selector), c.name) << c.selector;
    }
}

} // namespace
