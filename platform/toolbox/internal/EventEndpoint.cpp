/*
 * Binds a Unix socket under a path made from the process id, watches it through a run-loop source
 * and answers the events that arrive on it. open hands the object over only once listenOnRunLoop
 * has succeeded; from then on acceptCallout takes one connection per callout and passes it to
 * serve. The device and inode recorded after the bind tie the name to this object, so a later
 * removal can tell its own socket from a successor's.
 */
#include "platform/toolbox/internal/EventEndpoint.h"

#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/internal/EventChannel.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::toolbox::events {

OSStatus EventEndpoint::open(Dispatch dispatch, std::unique_ptr<EventEndpoint> &endpoint) {
    std::string folder;
    if (const OSStatus status = openRuntimeFolder(true, folder); status != noErr) {
        return status;
    }
    // From here an early return destroys the object, and its destructor removes a name that was
    // already bound.
    std::unique_ptr<EventEndpoint> made(new EventEndpoint(dispatch, endpointPath(folder, getpid())));
    // sun_path must hold the path and its terminating zero, so a path of exactly that size is
    // refused too; the copy in listenOnRunLoop relies on this.
    if (made->m_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return ioErr;
    }
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return ioErr;
    }
    if (const OSStatus status = made->listenOnRunLoop(listener); status != noErr) {
        return status;
    }
    endpoint = std::move(made);
    return noErr;
}

EventEndpoint::EventEndpoint(Dispatch dispatch, std::string path) : m_dispatch(dispatch), m_path(std::move(path)) {}

EventEndpoint::~EventEndpoint() {
    if (m_listener != nullptr) {
        // Invalidated before the releases, because the callout's context holds a bare pointer to
        // this object.
        CFFileDescriptorInvalidate(m_listener);
        CFRelease(m_source);
        CFRelease(m_listener);
    }
    unlinkName();
}

// Takes the socket: it is closed on failure, and by the listener after.
OSStatus EventEndpoint::listenOnRunLoop(int socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    struct stat status {};
    // A name left in the private folder by an ended process with this id.
    if (lstat(m_path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
        unlink(m_path.c_str());
    }
    // bind creates the name and fails when one exists, so anything there that is not a socket ends
    // in ioErr. The lstat then reads the identity of the new socket.
    if (bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        lstat(m_path.c_str(), &status) != 0) {
        close(socket);
        return ioErr;
    }
    // Set before chmod and listen, so that the destructor still removes the name when either of
    // them fails.
    m_linked = true;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    if (chmod(m_path.c_str(), 0600) != 0 || listen(socket, SOMAXCONN) != 0) {
        close(socket);
        return ioErr;
    }
    const CFFileDescriptorContext context{0, this, nullptr, nullptr, nullptr};
    m_listener = CFFileDescriptorCreate(nullptr, socket, true, &EventEndpoint::acceptCallout, &context);
    m_source = CFFileDescriptorCreateRunLoopSource(nullptr, m_listener, 0);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), m_source, kCFRunLoopCommonModes);
    // A callback fires once for each enabling, so acceptCallout has to arm it again for the next
    // connection.
    CFFileDescriptorEnableCallBacks(m_listener, kCFFileDescriptorReadCallBack);
    return noErr;
}

void EventEndpoint::unlinkName() {
    struct stat status {};
    if (m_linked && lstat(m_path.c_str(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode) {
        unlink(m_path.c_str());
    }
    m_linked = false;
}

void EventEndpoint::acceptCallout(CFFileDescriptorRef listener, CFOptionFlags, void *info) {
    // Copied out first, since a handler may destroy the endpoint; serve is static and needs no
    // member afterwards.
    const Dispatch dispatch = static_cast<EventEndpoint *>(info)->m_dispatch;
    int connection = -1;
    do {
        connection =
            accept4(CFFileDescriptorGetNativeDescriptor(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (connection < 0 && errno == EINTR);
    // Armed again before serving: a handler may end the endpoint, and a run
    // nested in a handler may serve the next event.
    CFFileDescriptorEnableCallBacks(listener, kCFFileDescriptorReadCallBack);
    if (connection >= 0) {
        serve(connection, dispatch);
        close(connection);
    }
}

void EventEndpoint::serve(int connection, Dispatch dispatch) {
    // Another user's connection is dropped unread.
    if (!peerIsTrusted(connection, 0)) {
        return;
    }
    UInt32 flags = 0;
    std::vector<UInt8> body;
    if (readFrame(connection, deadlineAfter(kAEPeerFrameSeconds), flags, body) != noErr) {
        return;
    }
    std::optional<Descriptor> event = unflatten(body.data(), body.size());
    if (!event || event->type != typeAppleEvent) {
        return;
    }
    const std::vector<UInt8> reply = dispatch(std::move(*event));
    if ((flags & kWantsReply) != 0) {
        // The write gets its own deadline, so the time the handler took does not count against it.
        writeFrame(connection, 0, reply, deadlineAfter(kAEPeerFrameSeconds));
    }
}

} // namespace platform::toolbox::events
