/*
 * Ends the walk at the first matching element by returning false, which CXMLService::walk passes
 * up through each level.
 */
#include "tessik/xml/FindChild.h"

FindChild::FindChild(const tessik::CStringRef &name) : m_name(name) {}

FindChild::~FindChild() = default;

bool FindChild::atNode(const tessik::CXMLService &node) {
    if (m_nodeType != kCFXMLNodeTypeElement || !node.copyXMLNodeName()->equals(*m_name)) {
        return true;
    }
    m_child = new tessik::CXMLService(node);
    return false;
}
