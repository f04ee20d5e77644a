// The C++ object behind every CFTypeRef of the stand-in.
//
// A CFObject starts with one reference (the creator's, as the library's
// Create and Copy calls return it). Each concrete type derives from it, names
// a type identifier and may define equality, hashing and its description.
// The object framework's root class derives from it too, so that objects of
// both libraries are interchangeable where the platform makes them so
// (an NSString is a CFString).
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/internal/ObjectArena.h"

#include <atomic>
#include <string>

namespace platform {

class CFObject {
  public:
    CFObject() = default;
    CFObject(const CFObject &) = delete;
    CFObject &operator=(const CFObject &) = delete;
    virtual ~CFObject() = default;

    // From the creating thread's open arena, or the heap (ObjectArena.h).
    static void *operator new(std::size_t size) { return allocateObject(size); }
    static void operator delete(void *block) noexcept { freeObject(block); }

    virtual CFTypeID typeID() const = 0;
    // Equality with another object of the same type identifier.
    virtual bool equals(const CFObject &other) const { return this == &other; }
    virtual CFHashCode hash() const { return reinterpret_cast<CFHashCode>(this); }
    // The text "%@" formats this object as, UTF-8.
    virtual std::string description() const;

    void retain() const { m_references.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference and deletes the object with the last.
    void release() const {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    // Adds a reference unless the last one has already gone (the object is
    // being freed), for tables that find objects without owning them.
    bool retainUnlessFreed() const {
        CFIndex references = m_references.load(std::memory_order_relaxed);
        while (references > 0) {
            if (m_references.compare_exchange_weak(references, references + 1, std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }
    CFIndex retainCount() const { return m_references.load(std::memory_order_relaxed); }

  private:
    mutable std::atomic<CFIndex> m_references{1};
};

// The object behind a reference; null stays null.
inline const CFObject *object(CFTypeRef ref) { return static_cast<const CFObject *>(ref); }

// Type identifiers of the stand-in's types, one per concrete type.
enum TypeID : CFTypeID {
    kStringTypeID = 1,
    kDataTypeID,
    kNumberTypeID,
    kBooleanTypeID,
    kArrayTypeID,
    kDictionaryTypeID,
    kURLTypeID,
    kTreeTypeID,
    kXMLNodeTypeID,
    kUUIDTypeID,
    kRunLoopTypeID,
    kRunLoopTimerTypeID,
    kRunLoopSourceTypeID,
    kReadStreamTypeID,
    kWriteStreamTypeID,
    kDateTypeID,
    kObjectTypeID, // an object-framework object with no base-library type
    kFileDescriptorTypeID,
    kBundleTypeID,
    kMachPortTypeID,
};

} // namespace platform
