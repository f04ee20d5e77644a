// Shared pieces of the tracking-allocator tests: a fixture that puts the
// switches in their default state (with the exit report off, so that the test
// process prints no report of its own) and restores them, a recording
// notifier, and the text of addresses as the allocator prints them.
#pragma once

#include "tessik/debug/DebugAllocations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tessik::testing {

inline std::string hex(const void *address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

inline std::string processId() { return std::to_string(static_cast<long>(getpid())); }

class AllocatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_saved = {debugAllocations_setDoTrackAllocations(1), debugAllocations_setDoStompAllocations(0),
                   debugAllocations_setDoCheckBlockListOnAllocation(0),
                   debugAllocations_setDoCheckBlockListOnDeallocation(0), debugAllocations_setDoCheckAtExit(0)};
    }
    void TearDown() override {
        debugAllocations_setDoTrackAllocations(static_cast<signed char>(m_saved[0]));
        debugAllocations_setDoStompAllocations(static_cast<signed char>(m_saved[1]));
        debugAllocations_setDoCheckBlockListOnAllocation(static_cast<signed char>(m_saved[2]));
        debugAllocations_setDoCheckBlockListOnDeallocation(static_cast<signed char>(m_saved[3]));
        debugAllocations_setDoCheckAtExit(static_cast<signed char>(m_saved[4]));
    }

  private:
    std::vector<int> m_saved;
};

// A notifier that records every call; install it with the recorder as refcon.
struct Notification {
    short kind;
    void *address;
    unsigned long size;
    void *refcon;
    friend bool operator==(const Notification &, const Notification &) = default;
};

struct NotificationRecorder {
    std::vector<Notification> calls;

    static void record(short kind, void *address, unsigned long size, void *refcon) {
        static_cast<NotificationRecorder *>(refcon)->calls.push_back({kind, address, size, refcon});
    }
};

// Installs a recorder for a scope.
class ScopedRecorder {
  public:
    ScopedRecorder() { debugAllocations_installNotifier(&NotificationRecorder::record, &m_recorder); }
    ~ScopedRecorder() { debugAllocations_removeNotifier(&NotificationRecorder::record); }
    ScopedRecorder(const ScopedRecorder &) = delete;
    ScopedRecorder &operator=(const ScopedRecorder &) = delete;

    const std::vector<Notification> &calls() const { return m_recorder.calls; }
    void *refcon() { return &m_recorder; }

  private:
    NotificationRecorder m_recorder;
};

} // namespace tessik::testing
