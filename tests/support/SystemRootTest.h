// A test fixture whose fresh temporary folder stands in for the system's
// root while the test runs: the stand-in reads /proc and /sys below it
// (platform/bsd/SystemFiles.h), so the test gives exact figures.
#pragma once

#include "platform/bsd/SystemFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tessik::testing {

class SystemRootTest : public TemporaryFolderTest {
  protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        platform::bsd::testing::setSystemRoot(m_folder);
    }
    void TearDown() override {
        platform::bsd::testing::setSystemRoot("/");
        TemporaryFolderTest::TearDown();
    }

    // Writes a file at an absolute path below the root, making its folders.
    void put(const std::string &path, const std::string &bytes) const {
        const std::filesystem::path file = m_folder + path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    void putLink(const std::string &path, const std::string &target) const {
        const std::filesystem::path link = m_folder + path;
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(target, link);
    }
    void remove(const std::string &path) const { std::filesystem::remove_all(m_folder + path); }
};

} // namespace tessik::testing
