// The object framework's mutable array: an NSArray that objects are added
// to and removed from. A null object or an index outside the array stops the
// process, as the platform's exceptions would.
#pragma once

#include "platform/objc/NSArray.h"

class NSMutableArray : public NSArray {
  public:
    // A new empty array (one reference, the caller's).
    static NSMutableArray *array();

    // Appends object, taking a reference of its own.
    void addObject(NSObject *object);
    // Puts object at index (0 to count), moving the later ones up.
    void insertObjectAtIndex(NSObject *object, NSUInteger index);
    // Drops the object at index and its reference.
    void removeObjectAtIndex(NSUInteger index);

    // The stand-in's own, for a filler that knows how many objects come.
    void reserve(NSUInteger count) { m_objects.reserve(count); }
};
