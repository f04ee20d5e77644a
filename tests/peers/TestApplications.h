// Application bundles for the tests, in a temporary application folder that
// the launch service searches alone while the object lives.
//
// install makes "<name>.app" with an Info.plist naming a bundle identifier
// and signature unique to this test process, and an executable: by default
// a copy of the test peer built beside the test programs
// (peers/TessikTestPeer.app), or any program given. The destructor kills
// every process still running from its bundles, removes the message-pipe
// FIFOs that ended peers left behind, and restores the folders.
#pragma once

#include "platform/cf/BundleLayout.h"
#include "platform/toolbox/LaunchServices.h"
#include "tessik/base/CSTR.h"
#include "tessik/process/CProcessStatus.h"
#include "tessik/process/ProcessUtilities.h"

#include "tests/peers/PeerProtocol.h"
#include "tests/peers/TestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace peers {

inline constexpr const char *kPeerExecutableName = "TessikTestPeerApplication";

struct STestApplication {
    std::string bundlePath;
    std::string bundleID;
    uint32_t signature;
    std::string executablePath;
    tessik::CStringRef identifier() const { return tessik::CSTR(bundleID.c_str()); }
};

// The peer executable that CMake built beside this test program.
inline std::string builtPeerExecutable() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / "peers/TessikTestPeer.app/Contents/Tervo" / kPeerExecutableName).string();
}

// The processes whose executable is the file at path, ascending.
inline std::vector<int> processesRunning(const std::string &path) {
    const std::filesystem::path executable = std::filesystem::canonical(path);
    std::vector<int> pids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) == executable && !error) {
            pids.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

inline std::vector<int> processesRunningFrom(const STestApplication &application) {
    return processesRunning(application.executablePath);
}

inline std::string fourCharacters(uint32_t code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

inline void writeInfoPlist(const std::string &bundlePath, const std::string &bundleID, uint32_t signature,
                           const std::string &executableName) {
    std::filesystem::create_directories(bundlePath + "/Contents/Tervo");
    std::ofstream(bundlePath + "/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "  <key>CFBundleIdentifier</key>\n  <string>" << bundleID << "</string>\n"
        << "  <key>CFBundlePackageType</key>\n  <string>APPL</string>\n"
        << "  <key>CFBundleSignature</key>\n  <string>" << fourCharacters(signature) << "</string>\n"
        << "  <key>CFBundleExecutable</key>\n  <string>" << executableName << "</string>\n"
        << "</dict>\n</plist>\n";
}

class CTestApplications {
  public:
    CTestApplications() : m_savedFolders(LSCopyApplicationFolders()) {
        LSSetApplicationFolders({m_folder.path().string()});
    }
    CTestApplications(const CTestApplications &) = delete;
    CTestApplications &operator=(const CTestApplications &) = delete;
    ~CTestApplications() {
        for (const STestApplication &application : m_installed) {
            killAll(application);
        }
        removeFifosOfEndedPeers();
        LSSetApplicationFolders(m_savedFolders);
    }

    const std::filesystem::path &folder() const { return m_folder.path(); }

    // A bundle "<name>.app" in the folder (or at bundlePath when given).
    STestApplication install(const std::string &name, const std::string &program = builtPeerExecutable(),
                             const std::string &bundlePath = "") {
        STestApplication application;
        application.bundlePath = bundlePath.empty() ? (m_folder.path() / (name + ".app")).string() : bundlePath;
        const int serial = int(m_installed.size());
        application.bundleID =
            "org.tessik.test." + name + "." + std::to_string(getpid()) + "." + std::to_string(serial);
        application.signature = uniqueSignature(serial);
        const std::string executableName = std::filesystem::path(program).filename().string();
        writeInfoPlist(application.bundlePath, application.bundleID, application.signature, executableName);
        application.executablePath = platform::cf::bundleCodePath(application.bundlePath, executableName);
        std::filesystem::copy_file(program, application.executablePath);
        m_installed.push_back(application);
        return application;
    }

    // The processes running from the application's bundle, found by its
    // identifier, are killed; waits until none is left.
    static void killAll(const STestApplication &application) {
        int pid = 0;
        while (tessik::ProcessUtilities::FindProcessWithBundleID(application.identifier(), &pid)) {
            kill(pid, SIGKILL);
            EXPECT_TRUE(waitUntil([pid] { return tessik::CProcessStatus(pid).isGone(); }));
        }
    }

    // A killed peer cannot remove its message-pipe FIFOs: removes those
    // of every peer process that has ended.
    static void removeFifosOfEndedPeers() {
        for (const uint32_t type : {kPeerMessageType, kPeerEventClass}) {
            char prefix[64];
            std::snprintf(prefix, sizeof prefix, "Tessik-pipedmessage-%x-", unsigned(type));
            for (const auto &entry : std::filesystem::directory_iterator("/var/tmp")) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with(prefix) &&
                    tessik::CProcessStatus(std::atoi(name.c_str() + std::strlen(prefix))).isGone()) {
                    std::error_code ignored;
                    std::filesystem::remove(entry.path(), ignored);
                }
            }
        }
    }

    // Waits until the application runs; its process id, or 0.
    static int waitForLaunch(const STestApplication &application) {
        int pid = 0;
        EXPECT_TRUE(waitUntil([&] {
            return tessik::ProcessUtilities::FindProcessWithBundleID(application.identifier(), &pid);
        })) << application.bundleID;
        return pid;
    }

  private:
    // Four letters and digits from this process's id and the serial, so
    // tests that run at the same time do not share a creator code.
    static uint32_t uniqueSignature(int serial) {
        const char *digits = "abcdefghijklmnopqrstuvwxyz0123456789";
        unsigned value = (unsigned(getpid()) * 8u + unsigned(serial)) % (36u * 36u * 36u * 36u);
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            code = code << 8 | uint32_t(digits[value % 36]);
            value /= 36;
        }
        return code;
    }

    tessik::testing::TemporaryFolder m_folder;
    std::vector<std::string> m_savedFolders;
    std::vector<STestApplication> m_installed;
};

} // namespace peers
