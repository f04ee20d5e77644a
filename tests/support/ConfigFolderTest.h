// A test fixture whose fresh temporary folder is also the process's
// configuration folder ($XDG_CONFIG_HOME) for the test's length, with its
// "tessik/Preferences" folder made.
#pragma once

#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tessik::testing {

class ConfigFolderTest : public TemporaryFolderTest {
  protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        const char *kept = std::getenv("XDG_CONFIG_HOME");
        m_kept = kept != nullptr ? std::optional<std::string>(kept) : std::nullopt;
        setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
        std::filesystem::create_directories(m_folder + "/tessik/Preferences");
    }
    void TearDown() override {
        m_kept ? setenv("XDG_CONFIG_HOME", m_kept->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
        TemporaryFolderTest::TearDown();
    }

  private:
    std::optional<std::string> m_kept;
};

} // namespace tessik::testing
