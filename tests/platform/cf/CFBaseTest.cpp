/*
 * Checks reference counting and equality of the CF base functions on a small object of its own,
 * which reports its destruction through a flag. New objects start with one reference, so each test
 * has to release what it creates.
 */
#include "platform/cf/CFBase.h"
#include "platform/internal/CFObject.h"

#include <gtest/gtest.h>

namespace {
class CFSample : public platform::CFObject {
  public:
    explicit CFSample(int value, bool *destroyed = nullptr) : m_value(value), m_destroyed(destroyed) {}
    ~CFSample() override {
        if (m_destroyed != nullptr) {
            *m_destroyed = true;
        }
    }
    CFTypeID typeID() const override { return platform::kNumberTypeID; }
    // The cast is valid only when other is a CFSample too, so the types must have been compared
    // before this is called.
    bool equals(const CFObject &other) const override {
        return m_value == static_cast<const CFSample &>(other).m_value;
    }

  private:
    int m_value;
    bool *m_destroyed;
};
} // namespace

TEST(CFBase, RetainReleaseAndTheLastReleaseFrees) {
    bool destroyed = false;
    CFTypeRef object = new CFSample(1, &destroyed);
    EXPECT_EQ(CFGetRetainCount(object), 1);
    EXPECT_EQ(CFRetain(object), object);
    EXPECT_EQ(CFGetRetainCount(object), 2);
    CFRelease(object);
    // Two references existed, so the first release must leave the object alive.
    EXPECT_FALSE(destroyed);
    CFRelease(object);
    EXPECT_TRUE(destroyed);
}

TEST(CFBase, EqualityComparesTypeThenValue) {
    CFTypeRef a = new CFSample(3);
    CFTypeRef b = new CFSample(3);
    CFTypeRef c = new CFSample(4);
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_FALSE(CFEqual(a, c));
    EXPECT_EQ(CFGetTypeID(a), platform::kNumberTypeID);
    for (CFTypeRef object : {a, b, c}) {
        CFRelease(object);
    }
}

TEST(CFBaseDeathTest, ReleasingNullIsFatal) { EXPECT_DEATH(CFRelease(nullptr), "CFRelease called with NULL"); }
