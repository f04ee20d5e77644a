/*
 * Exercises the editing half of CXMLService: adding nodes, building new elements, removing
 * children, and rebuilding an element to change its attributes. Most tests parse a literal, edit
 * it through one handle, then serialise the node or its document, so the expected text also pins
 * the order of children. Handles are views on a shared tree, so an edit made through one shows
 * through another. Refusals are compared as whole messages. A tag parsed as empty is written as
 * <e/>, while one built or rebuilt by the service without children is written as <e></e>.
 */
#include "tessik/xml/CXMLService.h"

#include "platform/cf/CFXMLTree.h"
#include "tessik/xml/IXMLObject.h"
#include "tests/xml/support/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CStringRef;
using tessik::CXMLAttributePair;
using tessik::CXMLAttributePairRef;
using tessik::CXMLService;
using tessik::CXMLServiceRef;
using tessik::testing::thrown;
using xmltest::parse;
using xmltest::S;
using xmltest::text;
using xmltest::written;

namespace {

// A null value pointer becomes a null CStringRef, not an empty string. The edit methods treat the
// two differently, so tests need a way to pass a real null.
CXMLAttributePairRef pair(const char *name, const char *value) {
    return CXMLAttributePairRef(new CXMLAttributePair(S(name), value == nullptr ? CStringRef() : S(value)));
}

// Index 0 is the root element only for text without an XML header, because a header is a child
// node of its own. The document handle dies on return, so the element comes back without a parent;
// tests that change attributes must keep the document instead.
CXMLServiceRef root(const char *xml) { return parse(xml)->getChildAtIndex(0); }

} // namespace

TEST(CXMLAttributePair, NeedsAName) {
    CXMLAttributePairRef kept = pair("n", nullptr);
    EXPECT_EQ(text(kept->m_name), "n");
    EXPECT_TRUE(kept->m_value.isNull());
    EXPECT_EQ(thrown([] { CXMLAttributePair{CStringRef(), S("v")}; }), "0x02000000 Error: theName is null!");
}

// A document is accepted as a child only when it has exactly one child, which is then moved rather
// than copied.
TEST(CXMLServiceEditing, AddingADocumentMovesItsOnlyChild) {
    CXMLServiceRef p = root("<p><x/></p>");
    CXMLServiceRef e = parse("<e>t</e>");
    CXMLServiceRef added = p->addChild(e);
    EXPECT_EQ(written(added), "<e>t</e>");
    EXPECT_EQ(written(p), "<p><x/><e>t</e></p>");
    // The move emptied the source document, which is why adding the same handle again below is
    // refused: it now has zero children instead of one. The document with a header is refused for
    // having two.
    EXPECT_EQ(e->getChildCount(), 0);

    CXMLServiceRef withHeader = parse((std::string(tessik::IXMLObject::kXMLHeader) + "<e/>").c_str());
    EXPECT_EQ(thrown([&] { p->addChild(withHeader); }), "0x01000000 incorrect node type (must not be a document)");
    EXPECT_EQ(thrown([&] { p->addChild(e); }), "0x01000000 incorrect node type (must not be a document)");
    EXPECT_EQ(thrown([&] { p->addChild(CXMLServiceRef()); }), "0x02000000 Error: childXMLService is null!");
    // None of the three refused calls changed the parent.
    EXPECT_EQ(written(p), "<p><x/><e>t</e></p>");
}

TEST(CXMLServiceEditing, AddingMovesANodeOutOfItsDocument) {
    CXMLServiceRef source = parse("<s><m/><n/></s>");
    CXMLServiceRef m = source->getChildAtIndex(0)->getChildAtIndex(0);
    CXMLServiceRef target = root("<t/>");
    // m still hangs in the source document here, so adding it must unlink it there first; a node
    // can have one parent at a time.
    target->addChild(m);
    EXPECT_EQ(written(source), "<s><n/></s>");
    EXPECT_EQ(written(target), "<t><m/></t>");

    // Within one document: to the end of the new parent.
    CXMLServiceRef s = source->getChildAtIndex(0);
    s->addChild(s->getChildAtIndex(0));
    EXPECT_EQ(written(source), "<s><n/></s>");
    // Passing the raw tree takes the CFTreeRef overload. The whole subtree travels, so t arrives
    // with m still inside it.
    s->addChild(target->getXMLTree());
    EXPECT_EQ(written(source), "<s><n/><t><m/></t></s>");
}

// Linking a node under itself or a descendant would create a cycle. The loop tries both distances:
// a under a, and a under c two levels down.
TEST(CXMLServiceEditing, RefusesToAddANodeBelowItself) {
    CXMLServiceRef document = parse("<a><b><c/></b></a>");
    CXMLServiceRef a = document->getChildAtIndex(0);
    CXMLServiceRef c = a->getChildAtIndex(0)->getChildAtIndex(0);
    for (const CXMLServiceRef &below : {a, c}) {
        EXPECT_EQ(thrown([&] { below->addChild(a); }),
                  "0x01000000 cannot add a node below itself or one of its descendants");
    }
    // The refused node is still in its old place, so a failed add must not leave it detached.
    EXPECT_EQ(written(document), "<a><b><c/></b></a>");
}

TEST(CXMLServiceEditing, AddsPlatformNodesAndTrees) {
    CXMLServiceRef p = root("<p/>");
    CFStringRef note = CFStringCreateWithCString(nullptr, "note", kCFStringEncodingUTF8);
    CFXMLNodeRef node = CFXMLNodeCreate(nullptr, kCFXMLNodeTypeComment, note, nullptr, kCFXMLNodeCurrentVersion);
    CFRelease(note);
    CXMLServiceRef comment = p->addChild(node);
    // The count is still the one from creation: addChild neither took over the caller's reference
    // nor left an extra one on this node.
    EXPECT_EQ(CFGetRetainCount(node), 1);
    EXPECT_EQ(comment->getNodeType(), kCFXMLNodeTypeComment);

    CXMLServiceRef other = root("<o/>");
    p->addChild(other->getXMLTree());
    EXPECT_EQ(written(p), "<p><!--note--><o/></p>");
    EXPECT_EQ(thrown([&] { p->addChild(static_cast<CFXMLNodeRef>(nullptr)); }),
              "0x02000000 Error: childXMLNode is null!");
    EXPECT_EQ(thrown([&] { p->addChild(static_cast<CFTreeRef>(nullptr)); }), "0x02000000 Error: childXMLTree is null!");
}

TEST(CXMLServiceEditing, NewElementsWithAttributesValuesAndCDATA) {
    CXMLServiceRef p = root("<p/>");
    // When a name occurs twice, the first pair wins: k=1, v=2, k=3 gives k="1" v="2".
    CXMLServiceRef e = p->addChildWithAttributes(S("e"), {pair("k", "1"), pair("v", "2"), pair("k", "3")});
    EXPECT_EQ(written(e), "<e k=\"1\" v=\"2\"></e>");
    EXPECT_EQ(written(p->addChildWithAttributes(S("bare"), {})), "<bare></bare>");
    // The value is given as plain text. Markup characters need no escaping by the caller and read
    // back unchanged.
    CXMLServiceRef n = p->addChildWithValue(S("n"), S("v & <w>"));
    EXPECT_EQ(text(n->getValueAsString(CStringRef())), "v & <w>");
    // CDATA content is stored as Base64, so the three bytes of abc become the four characters
    // YWJj, and getValueFromCDATA reverses this.
    CXMLServiceRef cdata = p->addChildWithCDATA(S("c"), CBufferRef(new CBuffer("abc", 3, true)));
    EXPECT_EQ(written(cdata), "<c><![CDATA[YWJj]]></c>");
    CBufferRef back = cdata->getValueFromCDATA();
    EXPECT_EQ(std::string(back->getBufferPtr(), static_cast<size_t>(back->getCapacity())), "abc");
    // An empty buffer still produces a CDATA node, so reading it back gives a buffer of capacity 0
    // and not a null reference.
    CXMLServiceRef empty = p->addChildWithCDATA(S("z"), CBufferRef(new CBuffer(0, false)));
    EXPECT_EQ(written(empty), "<z><![CDATA[]]></z>");
    EXPECT_EQ(empty->getValueFromCDATA()->getCapacity(), 0);
    EXPECT_EQ(p->getChildCount(), 5);

    // Each pair may go at once: the element keeps copies.
    CStringRef name = S("mutable");
    CXMLServiceRef copied =
        p->addChildWithAttributes(S("m"), {CXMLAttributePairRef(new CXMLAttributePair(name, name))});
    // The same string object served as both name and value, so a shared reference would show the
    // added character in two places.
    name->append("!", kCFStringEncodingUTF8);
    EXPECT_EQ(written(copied), "<m mutable=\"mutable\"></m>");
}

TEST(CXMLServiceEditing, NewElementGuards) {
    CXMLServiceRef p = root("<p/>");
    EXPECT_EQ(thrown([&] { p->addChildWithAttributes(CStringRef(), {}); }), "0x02000000 Error: childName is null!");
    // A new element cannot take a pair without a value, whereas replaceAttributes reads such a
    // pair as a removal.
    EXPECT_EQ(thrown([&] { p->addChildWithAttributes(S("e"), {pair("k", nullptr)}); }),
              "0x02000000 Error: this is null!");
    EXPECT_EQ(thrown([&] { p->addChildWithValue(CStringRef(), S("v")); }), "0x02000000 Error: childName is null!");
    EXPECT_EQ(thrown([&] { p->addChildWithValue(S("n"), CStringRef()); }), "0x02000000 Error: this is null!");
    EXPECT_EQ(thrown([&] { p->addChildWithCDATA(S("c"), CBufferRef()); }), "0x02000000 Error: value is null!");
    // The refused calls left no half-built child behind.
    EXPECT_EQ(written(p), "<p/>");
}

TEST(CXMLServiceEditing, RemovingChildren) {
    CXMLServiceRef p = root("<p><item/><b/><c/></p>");
    p->removeChildByName(S("ITEM"));
    EXPECT_EQ(written(p), "<p><b/><c/></p>");
    // Removing a name that matches nothing is an error, unlike getChildByName, which answers with
    // a null reference.
    EXPECT_EQ(thrown([&] { p->removeChildByName(S("none")); }), "0x02000000 Error: xmlServ is null!");
    EXPECT_EQ(thrown([&] { p->removeChildByName(CStringRef()); }), "0x02000000 Error: childName is null!");
    CXMLServiceRef c = p->getChildAtIndex(1);
    p->removeChild(c);
    EXPECT_EQ(written(p), "<p><b/></p>");
    // The handle keeps the removed node alive, so it can still be read or added elsewhere.
    EXPECT_EQ(written(c), "<c/>");
    EXPECT_EQ(thrown([&] { p->removeChild(CXMLServiceRef()); }), "0x02000000 Error: childXMLService is null!");
    p->removeAllChildren();
    EXPECT_EQ(p->getChildCount(), 0);
}

TEST(CXMLServiceEditing, IsInTheAttributeListIgnoresCase) {
    CXMLServiceRef p = root("<p/>");
    // The matching pair has a null value, which shows that names alone decide.
    EXPECT_TRUE(p->isIntheAttributeList({pair("a", "1"), pair("Name", nullptr)}, S("NAME")));
    EXPECT_FALSE(p->isIntheAttributeList({pair("a", "1")}, S("b")));
}

TEST(CXMLServiceEditing, ReplaceAttributesRebuildsTheElementWithItsChildren) {
    CXMLServiceRef document = parse("<r><e a='1' b='5'><x/>t</e><z/></r>");
    CXMLServiceRef e = document->getChildAtIndex(0)->getChildAtIndex(0);
    // A second handle on the old tree. The rebuild points e at a new tree, and this handle keeps
    // the replaced one observable.
    CXMLServiceRef before(new CXMLService(e->getXMLTree()));
    // A matches a without regard to case, so the old pair is dropped and the new one goes last, in
    // the caller's spelling. The rebuilt element itself also goes last in its parent, now behind
    // z.
    e->replaceAttribute(S("A"), S("2"));
    EXPECT_EQ(written(document), "<r><z/><e b=\"5\" A=\"2\"><x/>t</e></r>");
    EXPECT_EQ(written(e), "<e b=\"5\" A=\"2\"><x/>t</e>");
    EXPECT_EQ(CFTreeGetParent(before->getXMLTree()), nullptr);
    // The old element kept its attributes but lost its children, because they were moved to the
    // replacement.
    EXPECT_EQ(written(before), "<e a=\"1\" b=\"5\"></e>");

    // A null value removes the attribute. For a name that is not present, such as m below, it adds
    // nothing.
    e->replaceAttribute(S("b"), CStringRef());
    EXPECT_EQ(written(e), "<e A=\"2\"><x/>t</e>");
    e->replaceAttributes({pair("n", "1"), pair("m", nullptr)});
    EXPECT_EQ(written(e), "<e A=\"2\" n=\"1\"><x/>t</e>");
}

TEST(CXMLServiceEditing, AddAttributesLeavesExactlyThoseAndNoChildren) {
    CXMLServiceRef document = parse("<r><e a='1' b='5'><x/></e><z/></r>");
    CXMLServiceRef e = document->getChildAtIndex(0)->getChildAtIndex(0);
    // Despite its name, this discards the existing attributes and children: a, b and x are gone, c
    // alone remains, and the element moves behind z.
    e->addAttribute(S("c"), S("3"));
    EXPECT_EQ(written(document), "<r><z/><e c=\"3\"></e></r>");
    e->addAttributes({pair("d", nullptr), pair("f", "4")});
    EXPECT_EQ(written(e), "<e f=\"4\"></e>");
    EXPECT_EQ(thrown([&] { e->addAttribute(CStringRef(), S("v")); }), "0x02000000 Error: theName is null!");
}

TEST(CXMLServiceEditing, RebuildsNeedAnElementWithAParent) {
    CXMLServiceRef document = parse("<r>t<e a='1'/></r>");
    CXMLServiceRef r = document->getChildAtIndex(0);
    CXMLServiceRef textNode = r->getChildAtIndex(0);
    for (const CXMLServiceRef &node : {document, textNode}) {
        EXPECT_EQ(thrown([&] { node->replaceAttribute(S("a"), S("2")); }),
                  "0x01000000 incorrect node type (must be an element)");
        EXPECT_EQ(thrown([&] { node->addAttribute(S("a"), S("2")); }),
                  "0x01000000 incorrect node type (must be an element)");
    }
    CXMLServiceRef e = r->getChildAtIndex(1);
    r->removeChild(e);
    // A rebuild puts a new element into the parent of the old one, so a detached element has
    // nowhere to put it. It is left as it was.
    EXPECT_EQ(thrown([&] { e->replaceAttribute(S("a"), S("2")); }),
              "0x01000000 element has no parent (cannot be rebuilt)");
    EXPECT_EQ(thrown([&] { e->addAttribute(S("a"), S("2")); }), "0x01000000 element has no parent (cannot be rebuilt)");
    EXPECT_EQ(written(e), "<e a=\"1\"/>");
}

TEST(CXMLServiceEditing, ReplaceValueSwapsTheFirstChild) {
    CXMLServiceRef e = root("<e>y</e>");
    e->replaceValue(S("x"));
    EXPECT_EQ(written(e), "<e>x</e>");
    e->replaceValue(CStringRef());
    EXPECT_EQ(e->getChildCount(), 0);
    CXMLServiceRef several = root("<e><a/><b/></e>");
    // The first child is removed and the value is appended at the end, not put in the freed
    // position: a goes, b stays, v follows b. A null value does the removal alone.
    several->replaceValue(S("v"));
    EXPECT_EQ(written(several), "<e><b/>v</e>");
}
