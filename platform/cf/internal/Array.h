// The object behind a CFArrayRef; an object of the object framework too, so
// dictionaries hold it.
#pragma once

#include "platform/cf/CFArray.h"
#include "platform/cf/internal/CFObject.h"
#include "platform/objc/NSObject.h"

#include <vector>

namespace platform::cf {

class Array final : public NSObject {
  public:
    Array() = default;
    ~Array() override;

    CFTypeID typeID() const override { return kArrayTypeID; }
    // Equal count and pairwise equal values (CFEqual).
    bool equals(const CFObject &other) const override;

    const std::vector<const CFObject *> &values() const { return m_values; }
    // Takes a reference of its own.
    void append(const CFObject &value);

  private:
    std::vector<const CFObject *> m_values;
};

} // namespace platform::cf
