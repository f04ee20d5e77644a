/*
 * Reads the group's member vector in place through a counted reference and an index, so an
 * iterator sees changes made after it was created. The position is checked only on reading, which
 * lets a loop step past the last member and compare there.
 */
#include "tessik/xml/CXMLGroupIter.h"

#include "tessik/base/CExceptionSubclasses.h"

namespace tessik {

CXMLGroupIter::CXMLGroupIter(const CXMLGroupRef &group, int index) : m_xmlGroup(group), m_index(index) {}

CXMLGroupIter::~CXMLGroupIter() = default;

IXMLObjectRef CXMLGroupIter::get() const {
    const auto &members = m_xmlGroup->m_children;
    // The sign is tested first, because the cast would turn -1 into a huge size_t.
    if (m_index < 0 || static_cast<size_t>(m_index) >= members.size()) {
        CParamException(CException::kParamError, "iterator outside the group (index = %d, size = %d)", m_index,
                        static_cast<int>(members.size()))
            .Throw();
    }
    return members[static_cast<size_t>(m_index)];
}

int CXMLGroupIter::cmp(const CIterator<IXMLObjectRef> &other) const {
    const auto *iterator = dynamic_cast<const CXMLGroupIter *>(&other);
    if (iterator == nullptr || iterator->m_xmlGroup.get() != m_xmlGroup.get()) {
        // The same value can be a real distance, as for index 2 against 3, so only 0 is
        // conclusive: same group, same position.
        return -1;
    }
    return m_index - iterator->m_index;
}

CIterator<IXMLObjectRef> *CXMLGroupIter::copy() const { return new CXMLGroupIter(m_xmlGroup, m_index); }

} // namespace tessik
