// A folder of a test's own, made below base (the system's temporary folder
// unless given; canonical, so paths compare as the system reports them) and
// removed with everything in it when the object goes. TemporaryFolderTest
// is the fixture that holds one for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tessik::testing {

class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::filesystem::path &base = std::filesystem::temp_directory_path()) {
        std::string pattern = (std::filesystem::canonical(base) / "tessik-test-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a folder under " << base;
        m_path = pattern;
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path &path() const { return m_path; }
    // The path of name inside the folder.
    std::string file(const std::string &name) const { return (m_path / name).string(); }
    std::string operator/(const std::string &name) const { return file(name); }

  private:
    std::filesystem::path m_path;
};

// SetUp makes a fresh folder (m_folder), TearDown removes it.
class TemporaryFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_temporary.emplace();
        m_folder = m_temporary->path().string();
    }
    void TearDown() override { m_temporary.reset(); }

    // Writes bytes to the file name in the folder and returns its path.
    std::string file(const char *name, const std::string &bytes) const {
        const std::string path = m_temporary->file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::optional<TemporaryFolder> m_temporary;
    std::string m_folder;
};

} // namespace tessik::testing
