// CfifoPipe: the framework's thin layer over named FIFOs. Static operations
// only; it keeps no state and never stores a descriptor: the caller owns
// each descriptor open gives it and hands it back to close.
//
// create removes whatever the path names, then makes a FIFO of mode 0600
// (the process's file-creation mask still applies). open opens an existing
// FIFO for reading and writing, so it never waits for a peer, a reader never
// meets end of file and a writer never meets a broken pipe. Since another
// process could have planted the path, open refuses (EPERM) anything that is
// not a FIFO owned by the effective user without group or other permission
// bits, and does not follow a final symbolic link; the descriptor it returns
// is non-blocking and closed on exec.
//
// read and write move exactly length bytes, waiting (poll) before each step
// for the descriptor to become ready, at most the time-out in all (a
// negative time-out: without limit). Bytes that another reader of the same
// FIFO takes first only mean more waiting: no transfer blocks past its
// time-out. When the time runs out before any byte moved they return 1, or
// throw when throwOnTimeout is set; after some bytes moved, the short
// transfer is an error. Both return 0 on success.
//
// Errors are CIOException, kind 0x03020000, with the host's error number and
// "System Error = %d {%s}" followed directly by "Failed to create pipe %s",
// "Failed to open pipe %s", "Timeout read on pipe %d" or "Timeout write on
// pipe %d" (error ETIMEDOUT), "pipe read failed, %d" or "Failed to write to
// pipe %d" (EIO for a short transfer), "Failed to set pipe %d to
// %sblocking". A null path throws CNullPointerException "Error: this is
// null!". close and unlink report nothing and return the host's result.
// Nothing is closed or removed on failure.
#pragma once

#include "tessik/base/CString.h"

class CfifoPipe {
  public:
    CfifoPipe() = delete;

    // True when path names an existing FIFO (links followed).
    static bool exists(const tessik::CStringRef &path);
    static void create(const tessik::CStringRef &path);
    static int open(const tessik::CStringRef &path);
    static int read(int fd, void *buffer, unsigned long length, double timeoutSeconds, bool throwOnTimeout);
    static int write(int fd, const void *data, unsigned long length, double timeoutSeconds, bool throwOnTimeout);
    static int close(int fd);
    static int unlink(const tessik::CStringRef &path);
    // Clears (blocking true) or sets the descriptor's non-blocking flag.
    static void iomode(int fd, bool blocking);
};
