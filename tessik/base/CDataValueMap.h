// tessik::CDataValueMap: typed values under byte-string keys, in an ordered
// map (keys compared byte by byte, so case matters).
//
// insert adds an entry only for a key that is absent: the first value stored
// under a key stays, and a later insert of that key changes nothing (a null
// reference is stored like any value). Every lookup of an absent key gives a
// null reference. lookupString gives the value's text as a new string (a
// value without text throws the conversion error of CDataValue);
// lookupNumber gives the value when it is a number, else null; lookupNSString
// looks up the UTF-8 text of an object-framework key (a null key: "Error:
// this is null!"). The map holds one reference to each value and takes no
// lock: a map that one thread changes must not be read by another meanwhile.
#pragma once

#include "tessik/base/CDataValueContainer.h"

#include <map>
#include <string>

namespace tessik {

class CDataValueMap : public CDataValueContainer {
  public:
    CDataValueMap() = default;
    ~CDataValueMap() override;

    CDataValueRef lookup(std::string key) const override;
    CStringRef lookupString(std::string key) const override;
    CNumberRef lookupNumber(std::string key) const override;
    CStringRef lookupNSString(const NSString *key) const override;
    void insert(std::string key, const CDataValueRef &value) override;

  private:
    std::map<std::string, const CDataValueRef> m_map;
};

} // namespace tessik
