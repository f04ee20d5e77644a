// tessik::CDataValueContainer: the interface of a container of typed values
// (strings, numbers) stored under byte-string keys and read back as they
// are, as text or as numbers. CDataValueMap is its implementation.
#pragma once

#include "tessik/base/CDataValue.h"
#include "tessik/base/CNumber.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CString.h"

#include <string>

class NSString;

namespace tessik {

class CDataValueContainer : public CSharedObject {
  public:
    ~CDataValueContainer() override;

    virtual CDataValueRef lookup(std::string key) const = 0;
    virtual CStringRef lookupString(std::string key) const = 0;
    virtual CNumberRef lookupNumber(std::string key) const = 0;
    virtual CStringRef lookupNSString(const NSString *key) const = 0;
    virtual void insert(std::string key, const CDataValueRef &value) = 0;
};

} // namespace tessik
