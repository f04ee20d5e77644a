/*
 * Carries framed messages between processes of one user over Unix sockets, each named by its
 * process number in a private folder. exchange drives the sending side: it checks the target
 * process, connects with retries, checks who answered, writes a frame and, if asked, reads one
 * back. One absolute deadline is handed down through these steps, so time spent connecting is
 * taken from the time left for the reply. It takes effect only where a socket would block, so the
 * sockets must be non-blocking.
 */
#include "platform/toolbox/internal/EventChannel.h"

#include "platform/bsd/ProcFS.h"
#include "platform/internal/Descriptors.h"
#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/internal/AEDescriptor.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform::toolbox::events {

namespace {

constexpr UInt32 kFrameMagic = 0x546b4145; // 'TkAE'
constexpr size_t kHeaderSize = 12;
constexpr auto kRetryPause = std::chrono::milliseconds(10);

// Not yet: the endpoint's queue is full.
constexpr OSStatus kEndpointBusy = 1;

// Milliseconds for poll: -1 for no deadline, 0 once it has passed.
int pollTimeout(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) {
        return -1;
    }
    // Rounded up, because 0.4 ms rounded down to 0 would make poll return at once and the caller
    // spin. The cap of 60000 keeps the value within an int; awaitReady simply polls again after
    // it.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 60000));
}

// Waits until the socket is ready for events; noErr or errAETimeout.
OSStatus awaitReady(int socket, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{socket, events, 0};
        const int ready = poll(&entry, 1, pollTimeout(deadline));
        // An error or hang-up also counts as ready; the send or receive that follows reports it.
        if (ready > 0) {
            return noErr;
        }
        if (ready < 0 && errno != EINTR) {
            return connectionInvalid;
        }
        // A timeout from poll may only be the 60-second cap, so the clock decides whether the
        // deadline has really passed.
        if (ready == 0 && Clock::now() >= deadline) {
            return errAETimeout;
        }
    }
}

OSStatus writeAll(int socket, const UInt8 *data, size_t size, Clock::time_point deadline) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // could end the process.
        const ssize_t written = send(socket, data, size, MSG_NOSIGNAL);
        if (written > 0) {
            data += written;
            size -= size_t(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const OSStatus status = awaitReady(socket, POLLOUT, deadline); status != noErr) {
                return status;
            }
            continue;
        }
        return connectionInvalid;
    }
    return noErr;
}

OSStatus readAll(int socket, UInt8 *data, size_t size, Clock::time_point deadline) {
    while (size > 0) {
        const ssize_t got = recv(socket, data, size, 0);
        if (got > 0) {
            data += got;
            size -= size_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const OSStatus status = awaitReady(socket, POLLIN, deadline); status != noErr) {
                return status;
            }
            continue;
        }
        // Also reached when recv returns 0: the peer closed before the expected bytes arrived.
        return connectionInvalid;
    }
    return noErr;
}

void putWord(UInt8 *out, UInt32 word) {
    out[0] = UInt8(word >> 24);
    out[1] = UInt8(word >> 16);
    out[2] = UInt8(word >> 8);
    out[3] = UInt8(word);
}

UInt32 wordAt(const UInt8 *in) { return UInt32(in[0]) << 24 | UInt32(in[1]) << 16 | UInt32(in[2]) << 8 | in[3]; }

// Group and others must have no access: 0700 passes, while 0750 fails because 0750 & 077 is 050.
// Callers supply lstat or fstat results, so a symbolic link does not pass as a folder.
bool isPrivateFolder(const struct stat &status) {
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

// Strictly less, to leave room for the terminating zero: with Linux's 108-byte field the longest
// path is 107 bytes.
bool fitsSocketAddress(const std::string &path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

// noErr, errAEEventNotHandled (nobody listens), kEndpointBusy, or the
// folder's or the system's refusal.
OSStatus connectTo(pid_t pid, int &connected) {
    std::string folder;
    const OSStatus opened = openRuntimeFolder(false, folder);
    if (opened != noErr) {
        // Without the folder no endpoint can exist, so this is reported like a process that does
        // not listen.
        return opened == fnfErr ? OSStatus(errAEEventNotHandled) : opened;
    }
    const std::string path = endpointPath(folder, pid);
    if (!fitsSocketAddress(path)) {
        return ioErr;
    }
    const int socketDescriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketDescriptor < 0) {
        return ioErr;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int result = 0;
    do {
        result = connect(socketDescriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
    if (result == 0) {
        connected = socketDescriptor;
        return noErr;
    }
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(socketDescriptor);
    // ENOENT means there is no socket file; ECONNREFUSED means the file is there but nothing
    // listens on it any more.
    if (error == ENOENT || error == ECONNREFUSED) {
        return errAEEventNotHandled;
    }
    return error == EAGAIN ? kEndpointBusy : OSStatus(ioErr);
}

} // namespace

std::string runtimeFolderPath() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value is ignored. The fallback carries the user's number, so
    // users sharing /tmp get separate folders.
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/tessik-events";
    }
    return "/tmp/tessik-events-" + std::to_string(geteuid());
}

OSStatus openRuntimeFolder(bool create, std::string &folder) {
    folder = runtimeFolderPath();
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            return ioErr;
        }
        if (!create) {
            return fnfErr;
        }
        // mkdir leaves the umask's choice; the mode is set exactly after.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return ioErr;
        }
        // From here on the checks and the mode change go through one descriptor, so they concern
        // the same folder even if the path is replaced meanwhile. This matters because EEXIST
        // above lets in a folder that another process has just made.
        const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0) {
            return ioErr;
        }
        const platform::ScopedDescriptor made(opened);
        if (fstat(made.get(), &status) != 0) {
            return ioErr;
        }
        // The copy in status predates fchmod, so its permission bits are updated by hand for the
        // final test; ~07777 keeps the file type. A folder already present at the first lstat is
        // never repaired, only accepted or refused.
        if (status.st_uid == geteuid() && fchmod(made.get(), 0700) == 0) {
            status.st_mode = (status.st_mode & ~07777) | 0700;
        }
    }
    return isPrivateFolder(status) ? OSStatus(noErr) : OSStatus(permErr);
}

std::string endpointPath(const std::string &folder, pid_t pid) { return folder + "/" + std::to_string(pid); }

bool isRunningProcessOfUser(pid_t pid) {
    if (pid <= 0 || platform::bsd::effectiveUserOf(pid) != geteuid()) {
        return false;
    }
    return platform::bsd::processState(pid) == platform::bsd::ProcessState::kLive;
}

// Asks the kernel who is at the other end instead of relying on the socket's name. An expectedPid
// of 0 or less accepts any process of the same user.
bool peerIsTrusted(int socket, pid_t expectedPid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return false;
    }
    return credentials.uid == geteuid() && (expectedPid <= 0 || credentials.pid == expectedPid);
}

// Sends three big-endian words, then the body. A body of 300 bytes has the length word 00 00 01 2C
// and makes 312 bytes in all.
OSStatus writeFrame(int socket, UInt32 flags, const std::vector<UInt8> &body, Clock::time_point deadline) {
    UInt8 header[kHeaderSize];
    putWord(header, kFrameMagic);
    putWord(header + 4, flags);
    putWord(header + 8, UInt32(body.size()));
    const OSStatus status = writeAll(socket, header, sizeof header, deadline);
    return status != noErr ? status : writeAll(socket, body.data(), body.size(), deadline);
}

OSStatus readFrame(int socket, Clock::time_point deadline, UInt32 &flags, std::vector<UInt8> &body) {
    UInt8 header[kHeaderSize];
    if (const OSStatus status = readAll(socket, header, sizeof header, deadline); status != noErr) {
        return status;
    }
    const UInt32 length = wordAt(header + 8);
    // The length is checked before the resize, so a bad header cannot cause a huge allocation.
    if (wordAt(header) != kFrameMagic || length > kMaxFlattenedSize) {
        return errAECorruptData;
    }
    flags = wordAt(header + 4);
    body.resize(length);
    return readAll(socket, body.data(), body.size(), deadline);
}

OSStatus exchange(pid_t pid, UInt32 flags, const std::vector<UInt8> &body, Clock::time_point deadline,
                  bool waitForListener, std::vector<UInt8> &reply) {
    int connected = -1;
    for (;;) {
        // Checked again on each round, so waiting ends promptly when the target exits.
        if (!isRunningProcessOfUser(pid)) {
            return procNotFound;
        }
        const OSStatus status = connectTo(pid, connected);
        if (status == noErr) {
            break;
        }
        // A full queue is always retried; a missing listener only when the caller chose to wait,
        // as for a process still starting up.
        if (status != kEndpointBusy && !(status == errAEEventNotHandled && waitForListener)) {
            return status;
        }
        // Tested only after a failed attempt, so even a deadline already past allows one try at
        // connecting.
        if (Clock::now() >= deadline) {
            return errAETimeout;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    const platform::ScopedDescriptor connection(connected);
    // Comes before the write, so the body never reaches a process other than the one asked for.
    if (!peerIsTrusted(connection.get(), pid)) {
        return connectionInvalid;
    }
    if (const OSStatus status = writeFrame(connection.get(), flags, body, deadline); status != noErr) {
        return status;
    }
    if ((flags & kWantsReply) == 0) {
        return noErr;
    }
    UInt32 replyFlags = 0;
    // The reply's flags are read but not passed on; the body alone goes to the caller.
    return readFrame(connection.get(), deadline, replyFlags, reply);
}

Clock::time_point deadlineAfter(double seconds) {
    using Seconds = std::chrono::duration<double>;
    const Clock::time_point now = Clock::now();
    // A negative or NaN span leaves no time; beyond a century counts as none.
    if (std::isnan(seconds) || seconds <= 0) {
        return now;
    }
    // Compared as a double before conversion, since a huge or infinite span would overflow the
    // clock's integer count. pollTimeout recognises the maximum as no deadline.
    if (seconds >= 3.2e9) {
        return Clock::time_point::max();
    }
    return now + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

} // namespace platform::toolbox::events
