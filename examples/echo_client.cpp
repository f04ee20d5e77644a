// A client of the pipe channel: launches the echo server application
// (examples/echo_server) by its bundle identifier when it is not running,
// hands it startup XML, and prints each request's round trip.
#include "platform/toolbox/LaunchServices.h"
#include "tessik/Tessik.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr uint32_t kEchoEventClass = 0x4563686f; // 'Echo'
constexpr size_t kMessageSize = 64;

} // namespace

int main() {
    // The server's bundle is built into Applications/ beside this program.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    LSSetApplicationFolders({(self.parent_path() / "Applications").string()});
    try {
        const tessik::CSharedObjectRef<tessik::CInterProcessMessageClient> channel(
            tessik::CInterProcessMessageClient::New(tessik::CSTR("org.tessik.example.echo-server"), kEchoEventClass,
                                                    tessik::CSTR("<echo greeting=\"hello from the client\"/>"), true));
        for (const char *text : {"ping 1", "ping 2", "timecode 01:00:00:00", "bye"}) {
            char buffer[kMessageSize] = {};
            std::strncpy(buffer, text, sizeof buffer - 1);
            const auto start = std::chrono::steady_clock::now();
            channel->sendMessage(buffer, sizeof buffer);
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            std::printf("sent \"%s\", got \"%s\" in %.0f us\n", text, buffer, took.count());
            std::fflush(stdout);
        }
    } catch (const tessik::CException &e) {
        std::printf("channel failed: kind 0x%08x, error %ld, \"%s\"\n", e.getKind().word(), e.getError(),
                    e.getMessage());
        return 1;
    }
    return 0;
}
