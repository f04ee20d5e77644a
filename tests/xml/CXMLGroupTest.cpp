#include "tessik/xml/CXMLGroup.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/xml/CXMLGroupIter.h"
#include "tessik/xml/CXMLService.h"
#include "tests/xml/support/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessik::CIterator;
using tessik::CStringRef;
using tessik::CXMLGroup;
using tessik::CXMLGroupIter;
using tessik::CXMLGroupRef;
using tessik::CXMLService;
using tessik::CXMLServiceRef;
using tessik::IXMLObject;
using tessik::IXMLObjectRef;
using tessik::testing::thrown;
using xmltest::S;
using xmltest::text;

namespace {

const std::string kHeader = IXMLObject::kXMLHeader;

// A member that writes <item v="..."/>.
class Item : public IXMLObject {
  public:
    explicit Item(std::string value) : m_value(std::move(value)) {}
    CStringRef entityName() const override { return S("item"); }
    CStringRef toXMLString(bool withHeader) const override {
        return S(((withHeader ? kHeader : "") + "<item v=\"" + m_value + "\"/>").c_str());
    }
    void fromXMLString(const CStringRef &xml) override {
        CXMLServiceRef document(new CXMLService(CXMLService::AddHeaderIfMissing(xml)));
        m_value = text(document->getChildByName(S("item"))->getAttributeValueAsString(S("v"), S("")));
    }
    std::string m_value;
};

IXMLObject *makeItem(const CStringRef &xml) {
    auto *item = new Item("");
    item->fromXMLString(xml);
    return item;
}

IXMLObject *failingFactory(const CStringRef &xml) {
    if (text(xml).find("bad") != std::string::npos) {
        tessik::CParamException(tessik::CException::kParamError, "bad member").Throw();
    }
    return makeItem(xml);
}

std::string values(const CXMLGroup &group) {
    std::vector<IXMLObjectRef> members;
    group.getChildren(members);
    std::string joined;
    for (const IXMLObjectRef &member : members) {
        joined += (joined.empty() ? "" : ",") + dynamic_cast<Item &>(*member).m_value;
    }
    return joined;
}

CXMLGroupRef newGroup() { return CXMLGroupRef(new CXMLGroup(S("list"), S("item"), makeItem)); }

} // namespace

TEST(CXMLGroup, WritesItsElementAroundItsMembers) {
    CXMLGroupRef group = newGroup();
    EXPECT_EQ(text(group->toXMLString(false)), "<list></list>");
    EXPECT_EQ(text(CXMLGroupRef(new CXMLGroup(S("items"), S("item"), makeItem))->toXMLString(true)),
              kHeader + "<items></items>");
    group->add(IXMLObjectRef(new Item("1")));
    group->add({IXMLObjectRef(new Item("2")), IXMLObjectRef(new Item("%s"))});
    EXPECT_EQ(text(group->toXMLString(false)), "<list><item v=\"1\"/><item v=\"2\"/><item v=\"%s\"/></list>");
    EXPECT_EQ(text(group->toXMLString(true)), kHeader + text(group->toXMLString(false)));
    EXPECT_EQ(text(group->entityName()), "list");
    EXPECT_EQ(text(group->childEntityName()), "item");
    EXPECT_NE(group->entityName(), group->entityName());

    group->add(IXMLObjectRef());
    EXPECT_EQ(thrown([&] { group->toXMLString(false); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
}

TEST(CXMLGroup, ReadsBackWhatItWrote) {
    CXMLGroupRef written = newGroup();
    written->add({IXMLObjectRef(new Item("a")), IXMLObjectRef(new Item("b"))});
    for (bool withHeader : {false, true}) {
        CXMLGroupRef read(new CXMLGroup(S("list"), S("item"), makeItem, written->toXMLString(withHeader)));
        EXPECT_EQ(values(*read), "a,b");
    }
    CXMLGroupRef group = newGroup();
    group->add(IXMLObjectRef(new Item("old")));
    group->fromXMLString(S("<!--first--><LIST><Item v='x'/><skip v='s'/><ITEM v='y'/></LIST>"));
    EXPECT_EQ(values(*group), "x,y");
}

TEST(CXMLGroup, ReadingFailuresLeaveTheGroupOrWhatWasAdded) {
    CXMLGroupRef group = newGroup();
    group->add(IXMLObjectRef(new Item("kept")));
    EXPECT_EQ(thrown([&] { group->fromXMLString(S("<list>")); }).substr(0, 30), "0x01000000 failed to convert:\n");
    EXPECT_EQ(thrown([&] { group->fromXMLString(S("<other/>")); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
    EXPECT_EQ(values(*group), "kept");

    CXMLGroupRef failing(new CXMLGroup(S("list"), S("item"), failingFactory));
    EXPECT_EQ(thrown([&] { failing->fromXMLString(S("<list><item v='1'/><item v='bad'/><item v='3'/></list>")); }),
              "0x01000000 bad member");
    EXPECT_EQ(values(*failing), "1");
}

TEST(CXMLGroup, MembersAreAddedAndRemovedByIdentity) {
    CXMLGroupRef group = newGroup();
    IXMLObjectRef a(new Item("a"));
    IXMLObjectRef b(new Item("b"));
    IXMLObjectRef lookalike(new Item("a"));
    group->add({a, b, a});
    EXPECT_EQ(group->size(), 3);
    EXPECT_EQ(thrown([&] { group->remove(lookalike); }), "0x01000000 object does not exist");
    group->remove(a);
    EXPECT_EQ(values(*group), "b,a");
    group->remove(a);
    EXPECT_EQ(thrown([&] { group->remove(a); }), "0x01000000 object does not exist");
    group->add(a);
    EXPECT_EQ(thrown([&] {
                  group->remove(std::vector<IXMLObjectRef>{a, lookalike, b});
              }),
              "0x01000000 object does not exist");
    EXPECT_EQ(values(*group), "b");

    std::vector<IXMLObjectRef> out{a, a, a};
    EXPECT_EQ(group->getChildren(out), 1);
    EXPECT_EQ(out.size(), 4u);
    group->removeAll();
    EXPECT_EQ(group->size(), 0);
}

TEST(CXMLGroup, IteratorsWalkByIndexAndKeepTheGroup) {
    CXMLGroupRef group = newGroup();
    group->add({IXMLObjectRef(new Item("0")), IXMLObjectRef(new Item("1")), IXMLObjectRef(new Item("2"))});
    auto begin = group->begin();
    auto end = group->end();
    EXPECT_EQ(end->cmp(*begin), 3);
    EXPECT_EQ(begin->cmp(*end), -3);
    EXPECT_EQ(dynamic_cast<Item &>(*begin->get()).m_value, "0");

    std::unique_ptr<CIterator<IXMLObjectRef>> copy(begin->copy());
    for (int i = 0; i < 3; ++i) {
        begin->next();
    }
    EXPECT_EQ(begin->cmp(*end), 0);
    EXPECT_EQ(copy->cmp(*end), -3);
    begin->prev();
    EXPECT_EQ(dynamic_cast<Item &>(*begin->get()).m_value, "2");
    EXPECT_EQ(thrown([&] { end->get(); }), "0x01000000 iterator outside the group (index = 3, size = 3)");

    CXMLGroupRef other = newGroup();
    auto elsewhere = other->begin();
    EXPECT_EQ(elsewhere->cmp(*copy), -1);
    EXPECT_EQ(copy->cmp(*elsewhere), -1);

    // An iterator keeps its group alive.
    std::unique_ptr<CIterator<IXMLObjectRef>> last(group->NewIterator(2));
    begin.reset();
    end.reset();
    copy.reset();
    group = nullptr;
    EXPECT_EQ(dynamic_cast<Item &>(*last->get()).m_value, "2");
}
