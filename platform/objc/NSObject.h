// The object framework's root class, as plain C++.
//
// An NSObject starts with one reference (its creator's). retain adds one,
// release drops one and deletes the object with the last, autorelease hands
// one reference to the innermost autorelease pool of the calling thread.
// Counting is atomic. Every NSObject is also a base-library object
// (a CFTypeRef), so CFRetain and CFRelease work on it; subclasses that stand
// for a base-library type (NSString for CFString) give its type identifier.
#pragma once

#include "platform/internal/CFObject.h"

#include <string>

class NSObject : public platform::CFObject {
  public:
    // Virtual, as messages are: a subclass may trace its retains and releases.
    virtual NSObject *retain() {
        CFObject::retain();
        return this;
    }
    virtual void release() { CFObject::release(); }
    NSObject *autorelease();
    long retainCount() const { return CFObject::retainCount(); }

    CFTypeID typeID() const override { return platform::kObjectTypeID; }
    std::string description() const override;
};
