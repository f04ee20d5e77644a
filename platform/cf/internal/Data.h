// The object behind a CFDataRef. The stand-in's own producers hand it their
// finished bytes by moving a std::string in, so nothing is copied twice; data
// made without a copy reads bytes that someone else keeps.
// It is an object of the object framework too, so dictionaries hold it.
#pragma once

#include "platform/cf/CFData.h"
#include "platform/internal/CFObject.h"
#include "platform/objc/NSObject.h"

#include <string>
#include <string_view>

namespace platform::cf {

class Data final : public NSObject {
  public:
    explicit Data(std::string bytes) : m_own(std::move(bytes)), m_bytes(m_own) {}
    // The bytes stay the caller's and must outlive the object.
    explicit Data(std::string_view borrowed) : m_bytes(borrowed) {}

    CFTypeID typeID() const override { return kDataTypeID; }
    bool equals(const CFObject &other) const override;
    CFHashCode hash() const override;

    std::string_view bytes() const { return m_bytes; }

  private:
    std::string m_own;
    std::string_view m_bytes;
};

} // namespace platform::cf
