// How events travel between processes of one user: the runtime folder, the
// endpoint names in it, the frames on a connection and the peer checks
// (platform/toolbox/AppleEvents.h states the contract).
//
// A frame is 'TkAE', a flags word and the length of the body (4 bytes each,
// big-endian), then the body: one flattened descriptor
// (internal/AEDescriptor.h) of at most kMaxFlattenedSize bytes. Sockets are
// non-blocking; every wait is a poll bounded by the deadline given
// (Clock::time_point::max() waits forever).
#pragma once

#include "platform/cf/CFBase.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::toolbox::events {

using Clock = std::chrono::steady_clock;

enum : UInt32 { kWantsReply = 1 };

// The folder the environment names, not checked.
std::string runtimeFolderPath();
// The checked folder, made first (mode 0700) when create is set: noErr;
// fnfErr when it is absent and create is not set; permErr when it is not a
// private folder of the effective user; ioErr when it cannot be made.
OSStatus openRuntimeFolder(bool create, std::string &folder);
std::string endpointPath(const std::string &folder, pid_t pid);

// Whether a process of the effective user runs with the id (not a zombie).
bool isRunningProcessOfUser(pid_t pid);
// Whether the connection's peer has the effective user id (and, when
// expectedPid is above 0, that process id).
bool peerIsTrusted(int socket, pid_t expectedPid);

// noErr, errAETimeout, connectionInvalid.
OSStatus writeFrame(int socket, UInt32 flags, const std::vector<UInt8> &body, Clock::time_point deadline);
// noErr, errAETimeout, connectionInvalid (closed or failed), errAECorruptData
// (no frame).
OSStatus readFrame(int socket, Clock::time_point deadline, UInt32 &flags, std::vector<UInt8> &body);

// Sends body to the endpoint of pid and, with kWantsReply in flags, reads
// the reply's body. While the process does not listen, waitForListener
// retries until the deadline (else errAEEventNotHandled at once).
OSStatus exchange(pid_t pid, UInt32 flags, const std::vector<UInt8> &body, Clock::time_point deadline,
                  bool waitForListener, std::vector<UInt8> &reply);

// The deadline seconds from now (max() for infinity).
Clock::time_point deadlineAfter(double seconds);

} // namespace platform::toolbox::events
