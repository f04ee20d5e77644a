/*
 * Checks how a parsed XML tree is walked, searched, copied and printed. Documents are built from
 * short strings, then walkTree drives a visitor whose inherited depth and node type are recorded,
 * or dumpTree prints an outline that is captured from stdout. Expected strings pin visiting order,
 * early stopping, name matching and indentation, and the last test repeats these operations at the
 * parser's depth limit.
 */
#include "tessik/xml/CXMLService.h"

#include "platform/cf/CFXMLTree.h"
#include "tessik/xml/CXMLSearch.h"
#include "tessik/xml/DumpTree.h"
#include "tessik/xml/FindChild.h"
#include "tests/xml/support/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using tessik::CStringRef;
using tessik::CXMLSearch;
using tessik::CXMLService;
using tessik::CXMLServiceRef;
using tessik::testing::thrown;
using xmltest::parse;
using xmltest::S;
using xmltest::text;
using xmltest::written;

namespace {

// Records each node as depth:type, and stops after a given number.
class Recorder : public CXMLSearch {
  public:
    // The default is too large to reach, so such a walk runs to its end.
    explicit Recorder(size_t stopAfter = SIZE_MAX) : m_stopAfter(stopAfter) {}
    bool atNode(const CXMLService &) override {
        // The base class's m_depth and m_nodeType must already describe the current node when this
        // is called; the argument itself is not read.
        m_seen.push_back(std::to_string(m_depth) + ":" + std::to_string(m_nodeType));
        // The count includes the node just pushed, so a limit of 3 returns false on the third
        // node, and a limit of 0 still records one.
        return m_seen.size() < m_stopAfter;
    }
    std::vector<std::string> m_seen;

  private:
    size_t m_stopAfter;
};

// GoogleTest allows one stdout capture at a time, so each start is paired with a fetch. The node
// is parsed before the capture begins.
std::string dumped(const CXMLServiceRef &node) {
    testing::internal::CaptureStdout();
    node->dumpTree();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(CXMLServiceWalking, VisitsEveryNodeInDocumentOrder) {
    CXMLServiceRef document = parse("<!--c--><r><a>t</a><![CDATA[d]]></r>");
    Recorder all;
    document->walkTree(all);
    // Types are CFXML numbers: 1 document, 2 element, 5 comment, 6 text, 7 CDATA. The text t sits
    // inside a inside r, hence 3:6.
    EXPECT_EQ(all.m_seen, (std::vector<std::string>{"0:1", "1:5", "1:2", "2:2", "3:6", "2:7"}));
    EXPECT_EQ(all.m_depth, 0);

    Recorder first(1);
    document->walkTree(first);
    EXPECT_EQ(first.m_seen.size(), 1u);
    Recorder three(3);
    document->walkTree(three);
    EXPECT_EQ(three.m_seen.size(), 3u);
    // A walk cut short at depth 1 or more must still bring the depth back to 0.
    EXPECT_EQ(three.m_depth, 0);
}

TEST(CXMLServiceWalking, FindChildWithNameCopiesTheFirstElementExactlyNamed) {
    CXMLServiceRef document = parse("<r><a><x n='1'/></a><b><x n='2'/></b>x</r>");
    CXMLServiceRef found = document->findChildWithName(S("x"));
    ASSERT_FALSE(found.isNull());
    // The match comes back wrapped in a document node, so the element itself is child 0.
    EXPECT_EQ(found->getNodeType(), kCFXMLNodeTypeDocument);
    CXMLServiceRef x = found->getChildAtIndex(0);
    EXPECT_EQ(text(x->getAttributeValueAsString(S("n"), CStringRef())), "1");
    // Changing the result must leave the source tree as it was, which shows that the result is a
    // copy.
    x->addAttribute(S("changed"), S("yes"));
    EXPECT_EQ(written(document), "<r><a><x n=\"1\"/></a><b><x n=\"2\"/></b>x</r>");

    CXMLServiceRef r = document->getChildAtIndex(0);
    // The search includes the node it starts from, so r finds itself.
    EXPECT_EQ(written(r->findChildWithName(S("r"))->getChildAtIndex(0)), written(r));
    EXPECT_TRUE(document->findChildWithName(S("X")).isNull());
    EXPECT_FALSE(r->getChildByName(S("X")).isNull());
    // Text that equals the name does not count as a match, only an element does.
    EXPECT_TRUE(parse("<r>t</r>")->findChildWithName(S("t")).isNull());
    EXPECT_EQ(thrown([&] { document->findChildWithName(CStringRef()); }), "0x02000000 Error: name is null!");

    FindChild direct(S("b"));
    r->walkTree(direct);
    EXPECT_EQ(written(direct.getChild()), "<b><x n=\"2\"/></b>");
}

TEST(CXMLServiceWalking, DumpPrintsAnIndentedOutline) {
    // Starting from the element leaves out the document line. Attributes are indented one tab
    // deeper than their owner, level with its children, and their entities are printed decoded.
    EXPECT_EQ(dumped(parse("<a x='1' y='&amp;'><b/></a>")->getChildAtIndex(0)),
              "<a> (type = Element): 1 child\n\tx = '1'\n\ty = '&'\n\t<b> (type = Element)\n");
    EXPECT_EQ(dumped(parse("<a><b/>t<!--c--></a>")), "<> (type = Document): 1 child\n"
                                                     "\t<a> (type = Element): 3 children\n"
                                                     "\t\t<b> (type = Element)\n"
                                                     "\t\t<t> (type = Text)\n"
                                                     "\t\t<c> (type = Comment)\n");
}

TEST(CXMLServiceWalking, DumpIndentsAtMostTwelveTabs) {
    std::string xml;
    for (int i = 0; i < 15; ++i) {
        xml += "<e" + std::to_string(i) + " k='v'>";
    }
    for (int i = 14; i >= 0; --i) {
        xml += "</e" + std::to_string(i) + ">";
    }
    // Starting at e0 makes the number in each name equal its uncapped tab count: e12 just reaches
    // the limit, while e13 and e14 are held at 12.
    const std::string output = dumped(parse(xml.c_str())->getChildAtIndex(0));
    const std::string twelve(12, '\t');
    for (const char *line : {"<e12> (type = Element): 1 child\n", "<e13> (type = Element): 1 child\n",
                             "<e14> (type = Element)\n", "k = 'v'\n"}) {
        EXPECT_NE(output.find("\n" + twelve + line), std::string::npos) << line;
    }
    // No run of 13 tabs may occur, while e11 keeps its 11, so the cap neither leaks nor starts
    // early.
    EXPECT_EQ(output.find(twelve + "\t"), std::string::npos);
    EXPECT_NE(output.find("\n" + std::string(11, '\t') + "<e11>"), std::string::npos);
}

TEST(CXMLServiceWalking, OutputTabsClampsTheCount) {
    testing::internal::CaptureStdout();
    DumpTree::OutputTabs(3);
    DumpTree::OutputTabs(-2);
    DumpTree::OutputTabs(40);
    std::fflush(stdout);
    // The calls give 3, 0 and 12 tabs, 15 in total.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(15, '\t'));
}

TEST(CXMLServiceWalking, WalksCopiesAndDumpsTheDeepestDocumentTheParserTakes) {
    std::string xml;
    for (int i = 0; i < kCFXMLParserMaximumDepth; ++i) {
        // The innermost element closes itself, so one fewer closing tag is needed. With a limit of
        // 3 this would build <e><e><last/></e></e>.
        xml += i == kCFXMLParserMaximumDepth - 1 ? "<last/>" : "<e>";
    }
    for (int i = 1; i < kCFXMLParserMaximumDepth; ++i) {
        xml += "</e>";
    }
    CXMLServiceRef document = parse(xml.c_str());
    Recorder all;
    document->walkTree(all);
    // The document node adds one to the element count and sits at depth 0, so the last element's
    // depth equals the limit.
    EXPECT_EQ(all.m_seen.size(), size_t(kCFXMLParserMaximumDepth) + 1);
    EXPECT_EQ(all.m_seen.back(), std::to_string(kCFXMLParserMaximumDepth) + ":2");
    EXPECT_EQ(written(document->findChildWithName(S("last"))), "<last/>");
    CXMLService copy(*document);
    EXPECT_EQ(written(copy.getChildAtIndex(0)), xml);
    const std::string outline = dumped(document);
    // Without attributes, each node takes exactly one line.
    EXPECT_EQ(std::count(outline.begin(), outline.end(), '\n'), kCFXMLParserMaximumDepth + 1);
}
