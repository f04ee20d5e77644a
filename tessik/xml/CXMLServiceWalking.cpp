// The tree walk of tessik::CXMLService and the two visitors it comes with.
#include "tessik/xml/CXMLService.h"

#include "tessik/base/Guards.h"
#include "tessik/xml/DumpTree.h"
#include "tessik/xml/FindChild.h"

#include <cstdio>

namespace tessik {

void CXMLService::walkTree(CXMLSearch &search) const { walk(search); }

bool CXMLService::walk(CXMLSearch &search) const {
    search.m_nodeType = getNodeType();
    if (!search.atNode(*this)) {
        return false;
    }
    if (getChildCount() == 0) {
        return true;
    }
    ++search.m_depth;
    // The count is read anew at each step: a visitor may change the tree.
    for (int32_t index = 0; index < getChildCount(); ++index) {
        if (!getChildAtIndex(index)->walk(search)) {
            --search.m_depth;
            return false;
        }
    }
    --search.m_depth;
    return true;
}

CXMLServiceRef CXMLService::findChildWithName(const CStringRef &name) const {
    throwIfNull(this, "this");
    throwIfNull(name.get(), "name");
    FindChild search(name);
    walkTree(search);
    return search.getChild();
}

void CXMLService::dumpTree() {
    DumpTree search(0);
    walkTree(search);
    std::fflush(stdout);
}

} // namespace tessik
