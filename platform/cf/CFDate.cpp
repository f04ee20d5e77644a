/*
 * Reads the wall clock as seconds since 2001 and boxes such times in immutable objects. A date
 * travels as an opaque pointer to its CFObject base, and reading it reverses the same casts.
 */
#include "platform/cf/CFDate.h"

#include "platform/internal/Misuse.h"
#include "platform/objc/NSObject.h"

#include <ctime>
#include <functional>

namespace {

class Date final : public NSObject {
  public:
    explicit Date(CFAbsoluteTime at) : m_at(at) {}

    CFTypeID typeID() const override { return platform::kDateTypeID; }
    bool equals(const CFObject &other) const override { return m_at == static_cast<const Date &>(other).m_at; }
    CFHashCode hash() const override { return std::hash<double>{}(m_at); }

    CFAbsoluteTime at() const { return m_at; }

  private:
    const CFAbsoluteTime m_at;
};

} // namespace

const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

CFAbsoluteTime CFAbsoluteTimeGetCurrent() {
    // At tv_sec 978307202 and tv_nsec 500000000 this gives 2 + 0.5 = 2.5; times before 2001 come
    // out negative.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970 + static_cast<double>(now.tv_nsec) * 1e-9;
}

CFTypeID CFDateGetTypeID() { return platform::kDateTypeID; }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
    // Converting to CFObject first fixes which base address the opaque pointer carries;
    // CFDateGetAbsoluteTime relies on it.
    return reinterpret_cast<CFDateRef>(static_cast<platform::CFObject *>(new Date(at)));
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
    if (date == nullptr) {
        platform::stopOnMisuse("CFDateGetAbsoluteTime", "called with NULL");
    }
    return static_cast<const Date *>(reinterpret_cast<const platform::CFObject *>(date))->at();
}
