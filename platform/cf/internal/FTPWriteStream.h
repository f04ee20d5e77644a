// The FTP write stream behind CFWriteStreamCreateWithFTPURL (CFFTPStream.h,
// which states its behaviour). One thread at a time writes and closes it;
// wakeUp may come from any thread.
#pragma once

#include "platform/cf/CFURLObject.h"
#include "platform/cf/internal/FTPConnection.h"
#include "platform/cf/internal/WriteStream.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace platform::cf::ftp {

// Where an upload goes: the URL's parts, escapes replaced.
struct Target {
    std::string user;
    std::string password;
    std::string host;
    int port;
    std::string path;
};

// The target of an "ftp" URL, or nothing for one the stream refuses.
std::optional<Target> targetOf(CFURLRef url);

class FTPWriteStream : public WriteStream {
  public:
    // wakeUp is a descriptor the stream owns from now on.
    FTPWriteStream(Target target, int wakeUp);
    ~FTPWriteStream() override;

    bool open() override;
    CFIndex write(const UInt8 *bytes, CFIndex length) override;
    CFStreamError error() const override { return m_error; }
    void close() override;
    bool setProperty(CFStringRef name, CFTypeRef value) override;
    void wakeUp() override;

  private:
    enum class State { kMade, kOpen, kClosed };

    // Logs in and starts the STOR; the data connection is then open.
    void startTransfer();
    void finishTransfer();
    // The server's port for the data connection.
    int passivePort();
    void keepFirst(const StreamFailure &failure);
    void checkAwake() const;

    const Target m_target;
    // Before the connections, which watch it: it closes after them.
    const platform::ScopedDescriptor m_wakeUp;
    std::atomic<bool> m_woken{false};
    State m_state = State::kMade;
    CFStreamError m_error{0, 0};
    std::optional<ControlConnection> m_control;
    std::unique_ptr<Connection> m_data;
};

} // namespace platform::cf::ftp
