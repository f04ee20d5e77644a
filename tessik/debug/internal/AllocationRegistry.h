// The tracking allocator's state behind its exported functions: the one lock,
// the registries of live plain blocks and objects, the ignore-scope counts and
// the notifier list.
//
// AllocatorLock holds the allocator's mutex for a scope unless the calling
// thread holds it already, so checks and reports that run under it may call
// the exported functions again. While a thread holds it, allocations it makes
// through the allocator are nested and go straight through
// (insideAllocator()). The registries exist from the first tracked
// allocation on and are never destroyed, so exit handlers and static
// destructors may still use them.
#pragma once

#include "tessik/debug/DebugAllocations.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tessik::debug::internal {

// A registered block or object: where its record is, its size and the
// return addresses of the allocating call.
struct TrackedBlock {
    DebugBlockInfo *info = nullptr;
    uint32_t size = 0;
    uint32_t depth = 0;
    uintptr_t returnAddresses[kDebugMaxSavedReturnAddresses] = {};
    const DebugObject *object = nullptr; // the object, for an object's entry
};

using BlockMap = std::map<uintptr_t, TrackedBlock>;
using NotifierList = std::vector<std::pair<DebugAllocationNotifier, void *>>;

class AllocatorLock {
  public:
    AllocatorLock();
    AllocatorLock(const AllocatorLock &) = delete;
    AllocatorLock &operator=(const AllocatorLock &) = delete;
    ~AllocatorLock();

    // True while the calling thread holds the allocator's mutex.
    static bool insideAllocator();

  private:
    bool m_owns;
};

// The registries; all calls need the AllocatorLock.
class AllocationRegistry {
  public:
    // Null before the first tracked allocation.
    static AllocationRegistry *existing();
    // Creates the registries on first use; true when this call created them.
    static std::pair<AllocationRegistry *, bool> obtain();

    BlockMap &blocks() { return m_blocks; }
    BlockMap &objects() { return m_objects; }
    const TrackedBlock *findBlock(const void *address) const { return find(m_blocks, address); }
    const TrackedBlock *findObject(const void *object) const { return find(m_objects, object); }

  private:
    AllocationRegistry() = default;
    static const TrackedBlock *find(const BlockMap &map, const void *key);

    BlockMap m_blocks;
    BlockMap m_objects;
};

// Removes a dying object's entry (and announces it); true when its memory
// may go back to the system: it was registered and intact, or it is unknown
// and tracking is off. A damaged object stays registered and is kept.
bool removeObjectForRelease(DebugObject *object);

// Ignore scopes open in the whole process; needs the AllocatorLock.
int &processIgnoreScopeCount();
// Ignore scopes open on the calling thread.
int &threadIgnoreScopeCount();

// The installed notifiers, in the order of installation; null before the
// first installation. Needs the AllocatorLock; a snapshot stays valid when
// the list is replaced.
std::shared_ptr<const NotifierList> notifierSnapshot();
void replaceNotifiers(std::shared_ptr<const NotifierList> list);

} // namespace tessik::debug::internal
