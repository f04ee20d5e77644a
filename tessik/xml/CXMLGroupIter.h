// tessik::CXMLGroupIter: walks a CXMLGroup by index; it holds a reference to
// the group, which lives at least as long as the iterator. The index moves
// without bounds and is not adjusted when members change; get() outside the
// members throws CParamException.
#pragma once

#include "tessik/xml/CIterator.h"
#include "tessik/xml/CXMLGroup.h"

#include <cstdint>

namespace tessik {

class CXMLGroupIter : public CIterator<IXMLObjectRef> {
  public:
    CXMLGroupIter(const CXMLGroupRef &group, int index);
    ~CXMLGroupIter() override;

    IXMLObjectRef get() const override;
    void next() override { ++m_index; }
    void prev() override { --m_index; }
    // This index minus other's on the same group object; -1 for an
    // iterator on another group or of another class.
    int cmp(const CIterator<IXMLObjectRef> &other) const override;
    CIterator<IXMLObjectRef> *copy() const override;

  private:
    CXMLGroupRef m_xmlGroup;
    int32_t m_index;
};

} // namespace tessik
