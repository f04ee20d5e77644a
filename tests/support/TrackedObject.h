// An object-framework object that records its name in a log when it is
// destroyed, so a test sees what was released and in which order.
#pragma once

#include "platform/objc/NSObject.h"

#include <string>
#include <utility>
#include <vector>

namespace tessik::testing {

class CTracked : public NSObject {
  public:
    CTracked(std::vector<std::string> &log, std::string name) : m_log(log), m_name(std::move(name)) {}
    ~CTracked() override { m_log.push_back(m_name); }

  private:
    std::vector<std::string> &m_log;
    std::string m_name;
};

} // namespace tessik::testing
