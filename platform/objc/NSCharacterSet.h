// The object framework's immutable set of characters (UTF-16 units).
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/objc/NSObject.h"

#include <string>

class NSString;

class NSCharacterSet : public NSObject {
  public:
    // A new set of the units of string (one reference, the caller's).
    static NSCharacterSet *characterSetWithCharactersInString(const NSString *string);

    bool characterIsMember(UniChar character) const;

  private:
    explicit NSCharacterSet(std::u16string members);

    std::u16string m_members; // sorted, without repeats
};
