// tessik::CXMLSearch: the abstract visitor of CXMLService::walkTree.
//
// The walk sets m_nodeType before each atNode call and raises m_depth by one
// while it visits a node's children; the owner sets the starting depth.
// atNode answers true to go on, false to end the walk at once.
#pragma once

#include <cstdint>

namespace tessik {

class CXMLService;

class CXMLSearch {
  public:
    explicit CXMLSearch(int32_t depth = 0) : m_depth(depth) {}
    virtual ~CXMLSearch();

    virtual bool atNode(const CXMLService &node) = 0;

    int32_t m_depth;
    int32_t m_nodeType = 0;
};

} // namespace tessik
