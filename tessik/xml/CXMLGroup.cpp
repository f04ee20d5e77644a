/*
 * Turns an ordered list of shared members into one XML element and back. Writing asks each member
 * for its own text and joins the pieces between the group's tags. Reading parses the text through
 * CXMLService, finds the group's element, turns each matching child back into text and hands that
 * to the factory. Adding, removing and iterating work on the same vector, which fixes the order in
 * which members are written.
 */
#include "tessik/xml/CXMLGroup.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/StringHelpers.h"
#include "tessik/xml/CXMLGroupIter.h"
#include "tessik/xml/CXMLService.h"

#include <algorithm>
#include <string>

namespace tessik {

namespace {

void appendUnits(std::u16string &text, const CString &piece) {
    const CFStringRef string = piece.getStringRef();
    const CFIndex length = CFStringGetLength(string);
    const size_t start = text.size();
    // Growing first gives CoreFoundation room to copy straight into the new tail: with 5 units
    // present and a piece of 3, the copy fills indices 5 to 7.
    text.resize(start + static_cast<size_t>(length));
    CFStringGetCharacters(string, CFRangeMake(0, length), reinterpret_cast<UniChar *>(text.data() + start));
}

void appendUnits(std::u16string &text, const char *ascii) {
    // Each char is widened to one UTF-16 unit without decoding, so the argument must be pure
    // ASCII.
    text.append(ascii, ascii + std::char_traits<char>::length(ascii));
}

} // namespace

CXMLGroup::CXMLGroup(const CStringRef &entityName, const CStringRef &childEntityName, Factory factory)
    : m_entityName(copyString(entityName)), m_childEntityName(copyString(childEntityName)), m_factory(factory) {}

CXMLGroup::CXMLGroup(const CStringRef &entityName, const CStringRef &childEntityName, Factory factory,
                     const CStringRef &xml)
    : CXMLGroup(entityName, childEntityName, factory) {
    // The names and the factory must be set before this call, which the delegated constructor has
    // seen to.
    fromXMLString(xml);
}

CXMLGroup::~CXMLGroup() = default;

CStringRef CXMLGroup::entityName() const { return copyString(m_entityName); }

CStringRef CXMLGroup::childEntityName() const { return copyString(m_childEntityName); }

CStringRef CXMLGroup::toXMLString(bool withHeader) const {
    // Assembled as UTF-16 units and made into a string once, so writing
    // grows linearly with the members.
    std::u16string text;
    if (withHeader) {
        appendUnits(text, IXMLObject::kXMLHeader);
    }
    const CStringRef name = entityName();
    appendUnits(text, "<");
    appendUnits(text, *name);
    appendUnits(text, ">");
    for (const IXMLObjectRef &member : m_children) {
        // Members are written without a header, since an XML declaration may stand only at the
        // start of a document.
        appendUnits(text, *member->toXMLString(false));
    }
    appendUnits(text, "</");
    appendUnits(text, *name);
    appendUnits(text, ">");
    // The string constructor takes an int count, so the size is checked before the cast.
    if (text.size() > INT32_MAX) {
        CNullPointerException(CException::kNullPointerError, "Error: data is null!").Throw();
    }
    return CStringRef(
        new CString(reinterpret_cast<const unsigned short *>(text.data()), static_cast<int>(text.size())));
}

void CXMLGroup::fromXMLString(const CStringRef &xml) {
    CXMLServiceRef document(new CXMLService(CXMLService::AddHeaderIfMissing(xml)));
    // The service holds the document node, so the group's element is searched among that node's
    // children.
    CXMLServiceRef element = document->getChildByName(entityName());
    if (element.isNull()) {
        CSharedObject::LogNullRef();
    }
    const std::vector<CXMLServiceRef> members = element->getAllChildrenWithName(childEntityName());
    // Clearing waits until parsing and lookup are over, because no copy of the old members is kept
    // to put back.
    removeAll();
    for (const CXMLServiceRef &member : members) {
        add(IXMLObjectRef(m_factory(member->copyToCString())));
    }
}

void CXMLGroup::add(const IXMLObjectRef &object) { m_children.push_back(object); }

void CXMLGroup::add(const std::vector<IXMLObjectRef> &objects) {
    m_children.insert(m_children.end(), objects.begin(), objects.end());
}

void CXMLGroup::remove(const IXMLObjectRef &object) {
    const auto found = std::find(m_children.begin(), m_children.end(), object);
    if (found == m_children.end()) {
        CParamException(CException::kParamError, "object does not exist").Throw();
    }
    // Only the first match goes: removing a from [a, b, a] leaves [b, a].
    m_children.erase(found);
}

void CXMLGroup::remove(const std::vector<IXMLObjectRef> &objects) {
    // An object listed twice must be in the group twice, or its second turn throws.
    for (const IXMLObjectRef &object : objects) {
        remove(object);
    }
}

void CXMLGroup::removeAll() { m_children.clear(); }

int CXMLGroup::size() const { return static_cast<int>(m_children.size()); }

int CXMLGroup::getChildren(std::vector<IXMLObjectRef> &out) const {
    out.insert(out.end(), m_children.begin(), m_children.end());
    // The result counts members, not entries of out: with 2 entries already there and 3 members,
    // out ends with 5 and 3 is returned.
    return size();
}

CIterator<IXMLObjectRef> *CXMLGroup::NewIterator(int index) const {
    // The iterator's reference keeps the group, which only counting changes.
    return new CXMLGroupIter(CXMLGroupRef(const_cast<CXMLGroup *>(this)), index);
}

std::unique_ptr<CIterator<IXMLObjectRef>> CXMLGroup::begin() const {
    return std::unique_ptr<CIterator<IXMLObjectRef>>(NewIterator(0));
}

std::unique_ptr<CIterator<IXMLObjectRef>> CXMLGroup::end() const {
    // The position is fixed when the iterator is made: with 3 members it is index 3, and a later
    // add does not move it.
    return std::unique_ptr<CIterator<IXMLObjectRef>>(NewIterator(size()));
}

} // namespace tessik
