// The object framework's arrays: an ordered list of objects, each held with
// one reference for as long as it is in the array.
//
// NSArray is read-only; NSMutableArray (platform/objc/NSMutableArray.h) adds
// and removes objects. An NSArray is also the base library's CFArray
// (platform/cf/CFArray.h): either pointer may be used for the other. An
// index outside the array stops the process with a message, as the
// platform's range exception would. Reading one array from several threads
// at once is safe; changing it is not.
#pragma once

#include "platform/objc/NSObject.h"
#include "platform/objc/NSRange.h"

#include <string>
#include <vector>

class NSMutableArray;

class NSArray : public NSObject {
  public:
    NSUInteger count() const { return m_objects.size(); }
    NSObject *objectAtIndex(NSUInteger index) const;
    // A new mutable array holding the same objects (one reference, the
    // caller's).
    NSMutableArray *mutableCopy() const;

    // The stand-in's own access, for the base library's array calls.
    const std::vector<NSObject *> &objects() const { return m_objects; }

    CFTypeID typeID() const override { return platform::kArrayTypeID; }
    // Equal count and pairwise equal objects (CFEqual).
    bool equals(const CFObject &other) const override;
    // "(\n    first,\n    second\n)", each object by its description;
    // "()" when empty.
    std::string description() const override;

  protected:
    NSArray() = default;
    ~NSArray() override;

    std::vector<NSObject *> m_objects;
};
