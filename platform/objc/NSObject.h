// The object framework's root class, as plain C++.
//
// An NSObject starts with one reference (its creator's). retain adds one,
// release drops one and deletes the object with the last, autorelease hands
// one reference to the innermost autorelease pool of the calling thread.
// Counting is atomic. Subclasses override description() for "%@" formatting.
#pragma once

#include <atomic>
#include <string>

class NSObject {
  public:
    NSObject() = default;
    NSObject(const NSObject &) = delete;
    NSObject &operator=(const NSObject &) = delete;
    virtual ~NSObject() = default;

    NSObject *retain() {
        m_references.fetch_add(1, std::memory_order_relaxed);
        return this;
    }
    void release() {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    NSObject *autorelease();
    long retainCount() const { return m_references.load(std::memory_order_relaxed); }

    // The text "%@" formats this object as, UTF-8.
    virtual std::string description() const;

  private:
    std::atomic<long> m_references{1};
};
