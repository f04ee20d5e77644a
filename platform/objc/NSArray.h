// The object framework's arrays: an ordered list of objects, each held with
// one reference for as long as it is in the array.
//
// NSArray is read-only; NSMutableArray (platform/objc/NSMutableArray.h) adds
// objects. An index outside the array stops the process with a message, as
// the platform's range exception would. Reading one array from several
// threads at once is safe; changing it is not.
#pragma once

#include "platform/objc/NSObject.h"
#include "platform/objc/NSRange.h"

#include <string>
#include <vector>

class NSArray : public NSObject {
  public:
    NSUInteger count() const { return m_objects.size(); }
    NSObject *objectAtIndex(NSUInteger index) const;

    // "(\n    first,\n    second\n)", each object by its description;
    // "()" when empty.
    std::string description() const override;

  protected:
    NSArray() = default;
    ~NSArray() override;

    std::vector<NSObject *> m_objects;
};
