// FindChild: the visitor behind CXMLService::findChildWithName. It stops at
// the first element whose name equals the one sought exactly (case
// included) and keeps a deep copy of it: a new document whose child 0 is the
// element found.
#pragma once

#include "tessik/base/CString.h"
#include "tessik/xml/CXMLSearch.h"
#include "tessik/xml/CXMLService.h"

class FindChild : public tessik::CXMLSearch {
  public:
    explicit FindChild(const tessik::CStringRef &name);
    ~FindChild() override;

    bool atNode(const tessik::CXMLService &node) override;
    // The copy of the element found, or null.
    const tessik::CXMLServiceRef &getChild() const { return m_child; }

  private:
    tessik::CStringRef m_name;
    tessik::CXMLServiceRef m_child;
};
