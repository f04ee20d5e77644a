/*
 * Covers reading a CXMLService tree: finding children by index, name, attribute or path, and
 * converting attributes and element content to strings, numbers, booleans and bytes. A lookup
 * without a match returns a null reference, whereas a null argument throws. Typed readers return
 * the caller's fallback when the attribute or content is absent, but not when it is present and
 * malformed: numbers then read as 0 and booleans throw. Names compare without regard to case, and
 * the vector searches append to what the caller passes in.
 */
#include "tessik/xml/CXMLService.h"

#include "tests/xml/support/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessik::CBufferRef;
using tessik::CStringRef;
using tessik::CXMLServiceRef;
using tessik::testing::thrown;
using xmltest::parse;
using xmltest::S;
using xmltest::text;
using xmltest::written;

namespace {

CXMLServiceRef root(const char *xml) { return parse(xml)->getChildAtIndex(0); }

// Joins the serialised nodes with single spaces, so one comparison checks number, order and
// identity of the matches. An empty list gives an empty string.
std::string names(const std::vector<CXMLServiceRef> &nodes) {
    std::string joined;
    for (const auto &node : nodes) {
        joined += (joined.empty() ? "" : " ") + written(node);
    }
    return joined;
}

} // namespace

TEST(CXMLServiceNavigation, ChildrenByIndex) {
    CXMLServiceRef config = root("<config><a/><b/></config>");
    EXPECT_EQ(config->getChildCount(), 2);
    EXPECT_EQ(written(config->getChildAtIndex(1)), "<b/>");
    // An index equal to the count is already out of range. This and a negative index give null, so
    // callers can probe without checking the count first.
    EXPECT_TRUE(config->getChildAtIndex(2).isNull());
    EXPECT_TRUE(config->getChildAtIndex(-1).isNull());
    EXPECT_TRUE(config->getChildAtIndex(0)->getChildAtIndex(0).isNull());
    EXPECT_EQ(config->getNodeType(), kCFXMLNodeTypeElement);
    EXPECT_NE(config->getNodeInfo(), nullptr);
    EXPECT_EQ(config->getChildAtIndex(0)->getChildCount(), 0);
}

TEST(CXMLServiceNavigation, NamesMatchIgnoringCaseWhateverTheNodeType) {
    CXMLServiceRef config = root("<config><Item n='1'/><item n='2'/><other/><ITEM n='3'/></config>");
    EXPECT_EQ(written(config->getChildByName(S("item"))), "<Item n=\"1\"/>");
    EXPECT_EQ(names(config->getAllChildrenWithName(S("item"))), "<Item n=\"1\"/> <item n=\"2\"/> <ITEM n=\"3\"/>");
    // The vector starts with an unrelated entry to show that the search appends: one entry before,
    // two after, with the match at index 1.
    std::vector<CXMLServiceRef> found{config};
    config->getAllChildrenWithName(S("OTHER"), found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(written(found[1]), "<other/>");
    EXPECT_TRUE(config->getChildByName(S("missing")).isNull());

    // The name of a text node is its text, so a search by name can return something that is not an
    // element. Callers that need an element must check the node type.
    CXMLServiceRef hello = root("<a>hello</a>")->getChildByName(S("HELLO"));
    ASSERT_FALSE(hello.isNull());
    EXPECT_EQ(hello->getNodeType(), kCFXMLNodeTypeText);
}

TEST(CXMLServiceNavigation, ChildByNameAndAttribute) {
    CXMLServiceRef list = root("<list><e Mode='slow'/><E mode='Fast' k='2'/><e MODE='fast'/></list>");
    // The first e has the attribute but the wrong value, so the search moves on. The second
    // matches although tag, attribute name and value all differ in case, and it wins over the
    // third.
    EXPECT_EQ(written(list->getChildByNameAndAttribute(S("e"), S("MODE"), S("fast"))), "<E mode=\"Fast\" k=\"2\"/>");
    EXPECT_TRUE(list->getChildByNameAndAttribute(S("e"), S("mode"), S("none")).isNull());
    EXPECT_TRUE(list->getChildByNameAndAttribute(S("e"), S("other"), S("fast")).isNull());

    // A text that matches the name ends the search at the attribute reader.
    CXMLServiceRef mixed = root("<list>e<e mode='x'/></list>");
    EXPECT_EQ(thrown([&] { mixed->getChildByNameAndAttribute(S("e"), S("mode"), S("x")); }),
              "0x01000000 incorrect node type (must be an element)");
    EXPECT_EQ(thrown([&] { list->getChildByNameAndAttribute(CStringRef(), S("a"), S("b")); }),
              "0x02000000 Error: name is null!");
    EXPECT_EQ(thrown([&] { list->getChildByNameAndAttribute(S("e"), CStringRef(), S("b")); }),
              "0x02000000 Error: attrName is null!");
    EXPECT_EQ(thrown([&] { list->getChildByNameAndAttribute(S("e"), S("a"), CStringRef()); }),
              "0x02000000 Error: attrVal is null!");
    EXPECT_EQ(thrown([&] { list->getChildByName(CStringRef()); }), "0x02000000 Error: name is null!");
    EXPECT_EQ(thrown([&] { list->getAllChildrenWithName(CStringRef()); }), "0x02000000 Error: name is null!");
}

TEST(CXMLServiceNavigation, LastPathComponent) {
    // The component is taken from the end after skipping trailing slashes, and rest receives what
    // stands before it, without leading slashes: /a/b/ gives b and a/. Doubled slashes inside
    // survive, so a//b leaves a//. With a single component or none, rest is not written and isLast
    // is true.
    const struct {
        const char *path;
        const char *component;
        const char *rest;
        bool isLast;
    } cases[] = {
        {"a/b/c", "c", "a/b/", false}, {"/a/b/", "b", "a/", false},    {"a//b", "b", "a//", false},
        {"a", "a", "(kept)", true},    {"//a//", "a", "(kept)", true}, {"", "", "(kept)", true},
        {"///", "", "(kept)", true},
    };
    CXMLServiceRef any = parse("<a/>");
    for (const auto &c : cases) {
        CStringRef rest = S("(kept)");
        // Starting from the opposite of the expected result exposes a call that fails to write the
        // flag.
        bool isLast = !c.isLast;
        CStringRef component = any->getLastPathComponent(S(c.path), rest, &isLast);
        EXPECT_EQ(text(component), c.component) << c.path;
        EXPECT_EQ(text(rest), c.rest) << c.path;
        EXPECT_EQ(isLast, c.isLast) << c.path;
    }
    CStringRef plain = S("plain");
    CStringRef rest;
    // A path without slashes comes back as the same string object, so changing the result would
    // change the input. Once a slash has to be cut off, the result is a new object. The flag
    // pointer may be null.
    EXPECT_EQ(any->getLastPathComponent(plain, rest, nullptr), plain);
    EXPECT_NE(any->getLastPathComponent(S("/plain"), rest, nullptr), plain);
    EXPECT_EQ(thrown([&] { any->getLastPathComponent(CStringRef(), rest, nullptr); }),
              "0x02000000 Error: pathStr is null!");
}

TEST(CXMLServiceNavigation, PathSearchKeepsEveryMatchInDocumentOrder) {
    CXMLServiceRef document = parse("<a><b><c n='1'/></b><x/><B><c n='2'/><c n='3'/></B></a>");
    std::vector<CXMLServiceRef> found;
    // The path starts with the children of the node it is called on, so from the document its
    // first component names the root element. Both b and B match.
    document->getAllChildrenWithPathName(S("a/b"), found);
    EXPECT_EQ(found.size(), 2u);
    for (const char *path : {"a/b/c", "/a/b/c/", "a//b/C", "A/B/C"}) {
        // Matches are appended, so without clearing, each spelling would add three more to those
        // already found.
        found.clear();
        document->getAllChildrenWithPathName(S(path), found);
        // Every branch is followed, not just the first matching one: n=1 lies under b, n=2 and n=3
        // under B.
        EXPECT_EQ(names(found), "<c n=\"1\"/> <c n=\"2\"/> <c n=\"3\"/>") << path;
    }
    EXPECT_EQ(written(document->getChildByPathName(S("a/b/c"))), "<c n=\"1\"/>");

    // The entry already present must survive a path that breaks off halfway and an empty path,
    // neither of which matches anything.
    found.assign(1, document);
    document->getAllChildrenWithPathName(S("a/nothing/c"), found);
    document->getAllChildrenWithPathName(S(""), found);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_TRUE(document->getChildByPathName(S("a/none")).isNull());
    EXPECT_TRUE(document->getChildByPathName(S("/")).isNull());
    EXPECT_EQ(thrown([&] { document->getChildByPathName(CStringRef()); }), "0x02000000 Error: childPathName is null!");
    EXPECT_EQ(thrown([&] { document->getAllChildrenWithPathName(CStringRef(), found); }),
              "0x02000000 Error: childPathName is null!");
}

TEST(CXMLServiceNavigation, AttributeReaders) {
    CXMLServiceRef e =
        root("<e Mode='Fast' n=' 42x' d='2.5e1' word='abc' t='true' y='yes' f='false' no='no' big='TRUE' empty=''/>");
    EXPECT_EQ(text(e->getAttributeValueAsString(S("mode"), CStringRef())), "Fast");
    CStringRef fallback = S("default");
    EXPECT_EQ(e->getAttributeValueAsString(S("absent"), fallback), fallback);
    // Leading blanks are skipped and parsing stops at the first character that is no digit, so "
    // 42x" reads as 42.
    EXPECT_EQ(e->getAttributeValueAsLong(S("N"), -1), 42);
    // The attribute exists but holds no number, so the result is 0; the fallback of -1 is kept for
    // a missing attribute.
    EXPECT_EQ(e->getAttributeValueAsLong(S("word"), -1), 0);
    EXPECT_EQ(e->getAttributeValueAsLong(S("absent"), -1), -1);
    EXPECT_DOUBLE_EQ(e->getAttributeValueAsDouble(S("d"), -1), 25.0);
    EXPECT_DOUBLE_EQ(e->getAttributeValueAsDouble(S("word"), -1), 0.0);
    EXPECT_DOUBLE_EQ(e->getAttributeValueAsDouble(S("absent"), -1.5), -1.5);

    EXPECT_TRUE(e->getAttributeValueAsBool(S("t"), false));
    EXPECT_TRUE(e->getAttributeValueAsBool(S("y"), false));
    EXPECT_FALSE(e->getAttributeValueAsBool(S("f"), true));
    EXPECT_FALSE(e->getAttributeValueAsBool(S("no"), true));
    EXPECT_TRUE(e->getAttributeValueAsBool(S("absent"), true));
    // Unlike names, boolean values are case-sensitive, so TRUE is refused. An empty value is
    // refused too and does not count as absent.
    for (const char *bad : {"big", "empty", "word"}) {
        EXPECT_EQ(thrown([&] { e->getAttributeValueAsBool(S(bad), true); }),
                  "0x01000000 invalid value of bool encountered in XML")
            << bad;
    }
    EXPECT_EQ(thrown([&] { e->getAttributeValueAsString(CStringRef(), CStringRef()); }),
              "0x02000000 Error: name is null!");
}

TEST(CXMLServiceNavigation, AttributeReadersNeedAnElement) {
    CXMLServiceRef document = parse("<e a='1'>text</e>");
    CXMLServiceRef textNode = document->getChildAtIndex(0)->getChildAtIndex(0);
    // The document handle is refused even though its root element carries the attribute: readers
    // do not descend from the document.
    for (const CXMLServiceRef &node : {document, textNode}) {
        EXPECT_EQ(thrown([&] { node->getAttributeValueAsString(S("a"), CStringRef()); }),
                  "0x01000000 incorrect node type (must be an element)");
        EXPECT_EQ(thrown([&] { node->getAttributeValueAsLong(S("a"), 0); }),
                  "0x01000000 incorrect node type (must be an element)");
    }
    // An element without any attributes is not an error and gives the fallback.
    EXPECT_EQ(root("<e/>")->getAttributeValueAsLong(S("a"), 7), 7);
}

TEST(CXMLServiceNavigation, ValueReaders) {
    EXPECT_EQ(text(root("<e>v</e>")->getValueAsString(CStringRef())), "v");
    // The value is the name of the first child, whatever its type. Here that child is the element
    // b, so the result is b and not the text after it.
    EXPECT_EQ(text(root("<e><b/>tail</e>")->getValueAsString(CStringRef())), "b");
    CStringRef fallback = S("default");
    EXPECT_EQ(root("<e/>")->getValueAsString(fallback), fallback);
    EXPECT_EQ(root("<e> -17 </e>")->getValueAsLong(5), -17);
    EXPECT_EQ(root("<e>abc</e>")->getValueAsLong(5), 0);
    EXPECT_EQ(root("<e/>")->getValueAsLong(5), 5);
    // A CDATA section is read like plain text by the numeric readers, with no Base64 decoding.
    EXPECT_DOUBLE_EQ(root("<e><![CDATA[0.25]]></e>")->getValueAsDouble(1), 0.25);
    EXPECT_DOUBLE_EQ(root("<e/>")->getValueAsDouble(1.5), 1.5);
    EXPECT_FALSE(root("<e>no</e>")->getValueAsBool(true));
    EXPECT_TRUE(root("<e>yes</e>")->getValueAsBool(false));
    EXPECT_TRUE(root("<e/>")->getValueAsBool(true));
    EXPECT_EQ(thrown([] { root("<e>TRUE</e>")->getValueAsBool(true); }),
              "0x01000000 invalid value of bool encountered in XML");
}

TEST(CXMLServiceNavigation, ValueFromCDATADecodesBase64) {
    CBufferRef abc = root("<e><![CDATA[YWJj]]></e>")->getValueFromCDATA();
    ASSERT_EQ(abc->getCapacity(), 3);
    EXPECT_EQ(std::string(abc->getBufferPtr(), 3), "abc");
    // Plain text is decoded as well, not just a CDATA section. Four characters with two padding
    // signs yield one byte.
    EXPECT_EQ(root("<e>YQ==</e>")->getValueFromCDATA()->getCapacity(), 1);
    // Without a child the result is null, so callers must test the reference before using it.
    EXPECT_TRUE(root("<e/>")->getValueFromCDATA().isNull());
}
