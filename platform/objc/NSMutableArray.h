// The object framework's mutable array: an NSArray that objects are added to.
#pragma once

#include "platform/objc/NSArray.h"

class NSMutableArray : public NSArray {
  public:
    // A new empty array (one reference, the caller's).
    static NSMutableArray *array();

    // Appends object, taking a reference of its own; null stops the process,
    // as the platform's invalid-argument exception would.
    void addObject(NSObject *object);
};
