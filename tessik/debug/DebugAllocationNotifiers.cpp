/*
 * Holds the allocation notifiers and the ways to leave blocks out of leak reports. The notifier
 * list is copied on change: installing and removing build a new list under AllocatorLock and swap
 * it in, while debugAllocations_doNotify takes a snapshot under the lock and calls out after
 * releasing it. Ignore marks go into the record of a registered entry; ignore scopes are counted
 * per process and per thread, and both counts are consulted when a block is tracked.
 */
#include "tessik/debug/DebugAllocations.h"

#include "tessik/debug/internal/AllocatorSteps.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

using tessik::debug::internal::AllocatorLock;
using tessik::debug::internal::EntryKind;
using tessik::debug::internal::NotifierList;
using tessik::debug::internal::TrackedBlock;
using namespace tessik::debug::internal;

void debugAllocations_notifierCallback(DebugAllocationNotifier notifier, void *refcon, void *notification) {
    const auto *event = static_cast<const DebugNotification *>(notification);
    if (notifier != nullptr && event != nullptr) {
        notifier(event->kind, event->address, event->size, refcon);
    }
}

void debugAllocations_doNotify(short kind, void *address, unsigned long size) {
    // The shared pointer keeps this list alive through the loop, so a notifier may remove itself;
    // one removed meanwhile can still be called in this round.
    std::shared_ptr<const NotifierList> notifiers;
    {
        AllocatorLock lock;
        notifiers = tessik::debug::internal::notifierSnapshot();
    }
    if (notifiers == nullptr) {
        return;
    }
    DebugNotification notification{kind, address, size};
    for (const auto &[notifier, refcon] : *notifiers) {
        debugAllocations_notifierCallback(notifier, refcon, &notification);
    }
}

void debugAllocations_ignoreLeak(void *address) {
    AllocatorLock lock;
    const TrackedBlock *tracked = findEntry(EntryKind::kBlock, address);
    if (tracked == nullptr) {
        return;
    }
    // Record and copy stay equal, so the block still checks as intact.
    const uint32_t ignore = 1;
    tracked->info->ignoreLeaks = ignore;
    // The copy starts at address + size and may be unaligned, hence memcpy; with size 100 the
    // field lies at address + 176 (100 + 76).
    std::memcpy(bytes(address) + tracked->size + offsetof(DebugBlockInfo, ignoreLeaks), &ignore, sizeof ignore);
}

void debugAllocations_ignoreObjCLeak(DebugObject *object) {
    AllocatorLock lock;
    if (const TrackedBlock *tracked = findEntry(EntryKind::kObject, object); tracked != nullptr) {
        tracked->info->ignoreLeaks = 1;
    }
}

void debugAllocations_ignoreLeakBegin(void) {
    {
        AllocatorLock lock;
        ++tessik::debug::internal::processIgnoreScopeCount();
    }
    // Outside the lock, since this count belongs to the calling thread.
    ++tessik::debug::internal::threadIgnoreScopeCount();
}

// Must run on the thread that opened the scope: the process count drops whichever thread calls,
// the thread count only for the caller.
void debugAllocations_ignoreLeakEnd(void) {
    {
        AllocatorLock lock;
        int &processScopes = tessik::debug::internal::processIgnoreScopeCount();
        if (processScopes > 0) {
            --processScopes;
        } else {
            std::puts("*** debugAllocations_ignoreLeakEnd: can't decrement sIgnoreLeakScopeCount (already 0)");
        }
    }
    int &threadScopes = tessik::debug::internal::threadIgnoreScopeCount();
    if (threadScopes > 0) {
        --threadScopes;
    } else {
        std::puts("*** debugAllocations_ignoreLeakEnd: can't decrement threadData->scopeCount (already 0)");
    }
}

void ignoreLeak(void *address) { debugAllocations_ignoreLeak(address); }
void ignoreLeakBegin(void) { debugAllocations_ignoreLeakBegin(); }
void ignoreLeakEnd(void) { debugAllocations_ignoreLeakEnd(); }

void debugAllocations_installNotifier(DebugAllocationNotifier notifier, void *refcon) {
    if (notifier == nullptr) {
        return;
    }
    AllocatorLock lock;
    auto current = tessik::debug::internal::notifierSnapshot();
    auto list = current == nullptr ? std::make_shared<NotifierList>() : std::make_shared<NotifierList>(*current);
    // Matches on the function alone, so a second install with another refcon changes nothing.
    if (std::any_of(list->begin(), list->end(), [&](const auto &entry) { return entry.first == notifier; })) {
        return;
    }
    list->emplace_back(notifier, refcon);
    tessik::debug::internal::replaceNotifiers(std::move(list));
}

void debugAllocations_removeNotifier(DebugAllocationNotifier notifier) {
    AllocatorLock lock;
    auto current = tessik::debug::internal::notifierSnapshot();
    if (current == nullptr) {
        return;
    }
    // Edits a copy, because a running debugAllocations_doNotify may be iterating over the current
    // list.
    auto list = std::make_shared<NotifierList>(*current);
    std::erase_if(*list, [&](const auto &entry) { return entry.first == notifier; });
    tessik::debug::internal::replaceNotifiers(std::move(list));
}
