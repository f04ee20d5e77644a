// tessik::CXMLGroup: an XML-serialisable ordered list of XML-serialisable
// objects, held through tessik::CXMLGroupRef.
//
// The group writes one element named entityName() holding, with nothing
// between them, the elements its members write. It reads them back by
// handing the text of each child element named childEntityName() (names
// compared ignoring case; other children are skipped) to the factory it was
// given, which makes the new member. Members are held by reference and
// compared by identity.
//
// Errors: fromXMLString of text that is not XML throws the XML service's
// CParamException, of a document without the group's element the
// null-reference error, both before anything changes; a failing factory
// leaves the members added before it. Writing a null member throws the
// null-reference error; removing an object that is no member throws
// CParamException "object does not exist". No locks: a group and its
// iterators are used by one thread at a time. Iterators keep their group
// alive, so a group that makes iterators must be held through a reference.
#pragma once

#include "tessik/base/CString.h"
#include "tessik/xml/CIterator.h"
#include "tessik/xml/IXMLObject.h"

#include <memory>
#include <vector>

namespace tessik {

class CXMLGroupIter;

class CXMLGroup : public IXMLObject {
  public:
    // Makes a new member from the XML text of one member element.
    using Factory = IXMLObject *(*)(const CStringRef &);

    // Both names are copied.
    CXMLGroup(const CStringRef &entityName, const CStringRef &childEntityName, Factory factory);
    // The same, then fromXMLString(xml).
    CXMLGroup(const CStringRef &entityName, const CStringRef &childEntityName, Factory factory, const CStringRef &xml);
    ~CXMLGroup() override;

    // Copies of the names.
    CStringRef entityName() const override;
    CStringRef childEntityName() const;
    CStringRef toXMLString(bool withHeader) const override;
    // Puts the document header in front when the text lacks one, parses it
    // and replaces the members by those the factory makes.
    void fromXMLString(const CStringRef &xml) override;

    // Appends, a null reference too.
    void add(const IXMLObjectRef &object);
    void add(const std::vector<IXMLObjectRef> &objects);
    // Removes the first member that is the same object.
    void remove(const IXMLObjectRef &object);
    // Removes each in order; the first that is no member throws, after the
    // earlier ones were removed.
    void remove(const std::vector<IXMLObjectRef> &objects);
    void removeAll();
    int size() const;
    // Appends the members to out, which is not emptied first; returns size().
    int getChildren(std::vector<IXMLObjectRef> &out) const;

    // A new iterator (the caller deletes it) at index.
    CIterator<IXMLObjectRef> *NewIterator(int index) const;
    // Iterators at index 0 and one place past the last member.
    std::unique_ptr<CIterator<IXMLObjectRef>> begin() const;
    std::unique_ptr<CIterator<IXMLObjectRef>> end() const;

  private:
    friend class CXMLGroupIter;

    CStringRef m_entityName;
    CStringRef m_childEntityName;
    Factory m_factory;
    std::vector<IXMLObjectRef> m_children;
};

class CXMLGroupRef : public CDowncastRef<CXMLGroup, IXMLObject> {
  public:
    using CDowncastRef<CXMLGroup, IXMLObject>::CDowncastRef;
    CXMLGroupRef(const CSharedObjectRef<IXMLObject> &other) : CDowncastRef<CXMLGroup, IXMLObject>(other) {} // NOLINT
};

} // namespace tessik
