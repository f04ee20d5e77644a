// The endpoint of a process with event handlers: a socket listening in the
// runtime folder (EventChannel.h), named after the process id, and a source
// of the run loop of the thread that opened it. Each connection is served
// inside the source's callout: its peer checked, its frame read, the event
// dispatched and, when asked for, the reply written; then it is closed.
#pragma once

#include "platform/cf/CFFileDescriptor.h"
#include "platform/toolbox/internal/AEDescriptor.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::toolbox::events {

// Handles one event on the run loop's thread: the flattened reply event.
using Dispatch = std::vector<UInt8> (*)(Descriptor event);

class EventEndpoint {
  public:
    // noErr and the endpoint on the calling thread's run loop, or the
    // runtime folder's or the system's failure.
    static OSStatus open(Dispatch dispatch, std::unique_ptr<EventEndpoint> &endpoint);
    EventEndpoint(const EventEndpoint &) = delete;
    EventEndpoint &operator=(const EventEndpoint &) = delete;
    // Stops listening; waits for a callout running on another thread, and
    // may run inside the endpoint's own callout.
    ~EventEndpoint();

    // Removes the socket's name, unless it has been bound anew since.
    void unlinkName();

  private:
    EventEndpoint(Dispatch dispatch, std::string path);
    OSStatus listenOnRunLoop(int socket);
    static void acceptCallout(CFFileDescriptorRef listener, CFOptionFlags types, void *info);
    static void serve(int connection, Dispatch dispatch);

    const Dispatch m_dispatch;
    const std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_linked = false;
    CFFileDescriptorRef m_listener = nullptr;
    CFRunLoopSourceRef m_source = nullptr;
};

} // namespace platform::toolbox::events
