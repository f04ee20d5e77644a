/*
 * Holds the process-wide state of the tracking allocator and the mutex that guards it. Callers
 * take an AllocatorLock first and then use the registry, the process scope count and the notifier
 * list, whose accessors do no locking of their own. The scope count of a thread is thread-local
 * and needs no lock.
 */
#include "tessik/debug/internal/AllocationRegistry.h"

#include <mutex>

namespace tessik::debug::internal {

namespace {

std::mutex allocatorMutex;
thread_local bool holdsAllocatorMutex = false;
AllocationRegistry *registry = nullptr; // guarded by allocatorMutex
int ignoreScopeCount = 0;               // guarded by allocatorMutex
thread_local int threadScopeCount = 0;

// Never destroyed: the exit report and static destructors allocate and free.
std::shared_ptr<const NotifierList> &notifiers() {
    static auto *const list = new std::shared_ptr<const NotifierList>;
    return *list;
}

} // namespace

// std::mutex is not recursive, so a second lock on the same thread must not touch it. m_owns
// records which lock took the mutex, and the destructors of inner locks leave it held.
AllocatorLock::AllocatorLock() : m_owns(!holdsAllocatorMutex) {
    if (m_owns) {
        allocatorMutex.lock();
        holdsAllocatorMutex = true;
    }
}

AllocatorLock::~AllocatorLock() {
    if (m_owns) {
        holdsAllocatorMutex = false;
        allocatorMutex.unlock();
    }
}

bool AllocatorLock::insideAllocator() { return holdsAllocatorMutex; }

AllocationRegistry *AllocationRegistry::existing() { return registry; }

std::pair<AllocationRegistry *, bool> AllocationRegistry::obtain() {
    if (registry != nullptr) {
        return {registry, false};
    }
    registry = new AllocationRegistry;
    return {registry, true};
}

const TrackedBlock *AllocationRegistry::find(const BlockMap &map, const void *key) {
    auto entry = map.find(reinterpret_cast<uintptr_t>(key));
    return entry == map.end() ? nullptr : &entry->second;
}

int &processIgnoreScopeCount() { return ignoreScopeCount; }

int &threadIgnoreScopeCount() { return threadScopeCount; }

std::shared_ptr<const NotifierList> notifierSnapshot() { return notifiers(); }

void replaceNotifiers(std::shared_ptr<const NotifierList> list) { notifiers() = std::move(list); }

} // namespace tessik::debug::internal
