// The object behind a CFDataRef. The stand-in's own producers hand it their
// finished bytes by moving a std::string in, so nothing is copied twice.
// It is an object of the object framework too, so dictionaries hold it.
#pragma once

#include "platform/cf/CFData.h"
#include "platform/internal/CFObject.h"
#include "platform/objc/NSObject.h"

#include <string>

namespace platform::cf {

class Data final : public NSObject {
  public:
    explicit Data(std::string bytes) : m_bytes(std::move(bytes)) {}

    CFTypeID typeID() const override { return kDataTypeID; }
    bool equals(const CFObject &other) const override;
    CFHashCode hash() const override;

    const std::string &bytes() const { return m_bytes; }

  private:
    std::string m_bytes;
};

} // namespace platform::cf
