// What the task calls read of a process: its memory mappings
// (/proc/PID/smaps) parsed into regions, and, for a task of a task list,
// one reading of each of its files shared by the task and its threads.
#pragma once

#include "platform/bsd/SystemFiles.h"
#include "platform/mach/MachPort.h"

#include <memory>
#include <mutex>
#include <vector>

namespace platform::mach {

struct PortEntry;

struct MappedRegion {
    vm_address_t start = 0;
    vm_address_t end = 0;
    bool readable = false;
    bool writable = false;
    bool executable = false;
    bool shared = false; // 's' in the permissions: a shared mapping
    uint64_t offset = 0;
    // Device and inode of a mapped file, or the start of anonymous memory.
    uintptr_t object = 0;
    natural_t residentPages = 0;
    natural_t privatePages = 0;
    natural_t sharedPages = 0;
};

using Regions = std::shared_ptr<const std::vector<MappedRegion>>;

class TaskSnapshot {
  public:
    explicit TaskSnapshot(pid_t pid) : m_pid(pid), m_hold(pid) {}

    // Parsed at the first call; null when smaps cannot be read.
    Regions regions();

  private:
    pid_t m_pid;
    platform::bsd::ProcessFilesHold m_hold;
    std::once_flag m_parsed;
    Regions m_regions;
};

// The regions of a task, from its snapshot when it has one; null when the
// process has ended or may not be inspected.
Regions regionsOf(const PortEntry &task);

} // namespace platform::mach
