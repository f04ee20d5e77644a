#include "platform/objc/NSAutoreleasePool.h"

#include "platform/objc/NSObject.h"

#include <algorithm>

namespace {

// The calling thread's pools, innermost last.
std::vector<NSAutoreleasePool *> &poolStack() {
    thread_local std::vector<NSAutoreleasePool *> stack;
    return stack;
}

// Collects what is autoreleased outside every pool; drained at thread end.
struct ThreadExitPool {
    std::vector<NSObject *> objects;
    ~ThreadExitPool() {
        while (!objects.empty()) {
            NSObject *object = objects.back();
            objects.pop_back();
            object->release();
        }
    }
};

std::vector<NSObject *> &threadExitObjects() {
    thread_local ThreadExitPool pool;
    return pool.objects;
}

} // namespace

NSAutoreleasePool::NSAutoreleasePool() { poolStack().push_back(this); }

NSAutoreleasePool::~NSAutoreleasePool() {
    end(std::uncaught_exceptions() > m_uncaughtExceptions ? Ending::kHandOver : Ending::kRelease);
}

void NSAutoreleasePool::drain() { end(Ending::kRelease); }

void NSAutoreleasePool::end(Ending ending) {
    if (m_drained) {
        return;
    }
    auto &stack = poolStack();
    auto self = std::find(stack.begin(), stack.end(), this);
    while (self != stack.end() && stack.back() != this) {
        stack.back()->end(ending);
        self = std::find(stack.begin(), stack.end(), this);
    }
    if (ending == Ending::kRelease) {
        releaseObjects();
    }
    // Found again: a release may have pushed and popped pools meanwhile.
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    m_drained = true;
    if (ending == Ending::kHandOver) {
        // Popped first, so addObject finds the pool below.
        std::vector<NSObject *> handedOver = std::move(m_objects);
        m_objects.clear();
        for (NSObject *object : handedOver) {
            addObject(object);
        }
    }
}

void NSAutoreleasePool::releaseObjects() {
    // A release may autorelease more objects into this pool; keep going
    // until it is empty.
    while (!m_objects.empty()) {
        NSObject *object = m_objects.back();
        m_objects.pop_back();
        object->release();
    }
}

void NSAutoreleasePool::addObject(NSObject *object) {
    if (object == nullptr) {
        return;
    }
    auto &stack = poolStack();
    if (stack.empty()) {
        threadExitObjects().push_back(object);
    } else {
        stack.back()->m_objects.push_back(object);
    }
}

int NSAutoreleasePool::depth() { return static_cast<int>(poolStack().size()); }
