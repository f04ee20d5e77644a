/*
 * Covers the life of a CXMLService handle: recognising and adding the XML header, parsing from the
 * supported inputs, serialising, copying, and pointing a handle at another tree. Parsing yields a
 * document node whose children are the header, if present, and the root element. Handles obtained
 * by navigation share that tree and keep their own part of it alive, while the copy constructor
 * creates an independent document. Inputs with an explicit length are read up to that length, both
 * for parsing and for error messages.
 */
#include "tessik/xml/CXMLService.h"

#include "platform/cf/CFXMLTree.h"
#include "platform/internal/ScopedRef.h"
#include "tessik/xml/IXMLObject.h"
#include "tests/xml/support/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using platform::ScopedRef;
using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CStringRef;
using tessik::CXMLService;
using tessik::CXMLServiceRef;
using tessik::testing::thrown;
using xmltest::parse;
using xmltest::S;
using xmltest::text;
using xmltest::written;

namespace {

// The caller owns the returned data, so the tests put it into a ScopedRef. The length is passed
// explicitly and includes no terminating zero.
CFDataRef dataOf(const std::string &bytes) {
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size()));
}

} // namespace

TEST(CXMLService, HeaderConstantsAndDetection) {
    EXPECT_EQ(std::strlen(tessik::IXMLObject::kXMLHeader), 55u);
    EXPECT_EQ(text(CXMLService::kXMLDocumentHeaderStringRef), tessik::IXMLObject::kXMLHeader);
    EXPECT_EQ(text(CXMLService::kXMLInitialElementStringRef), "<?xml");

    // Detection looks for the opening characters at the very start and in exact case. A leading
    // blank, a byte order mark, capitals or a later position therefore all count as no header,
    // while the version and the quote style do not matter.
    const struct {
        const char *text;
        bool hasHeader;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>", true},
        {"<?xml version='1.1'?>", true},
        {" <?xml version=\"1.0\"?><a/>", false},
        {"<?XML version=\"1.0\"?><a/>", false},
        {"\xef\xbb\xbf<?xml version=\"1.0\"?>", false},
        {"<a/><?xml", false},
        {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CXMLService::HasXMLHeader(S(c.text)), c.hasHeader) << c.text;
    }
    EXPECT_EQ(thrown([] { CXMLService::HasXMLHeader(CStringRef()); }), "0x02000000 Error: this is null!");
}

TEST(CXMLService, AddHeaderIfMissingAndFreshHeaderCopies) {
    CStringRef element = S("<a/>");
    CStringRef withHeader = CXMLService::AddHeaderIfMissing(element);
    // 55 characters of header plus 4 of <a/>. The input string itself is left unchanged.
    EXPECT_EQ(withHeader->getLength(), 59);
    EXPECT_EQ(text(withHeader), std::string(tessik::IXMLObject::kXMLHeader) + "<a/>");
    EXPECT_EQ(text(element), "<a/>");
    // With a header already present, the same string object is returned, so the result may be
    // shared with the caller's input.
    EXPECT_EQ(CXMLService::AddHeaderIfMissing(withHeader), withHeader);

    CStringRef first = CXMLService::NewDocumentHeaderStringRef();
    CStringRef second = CXMLService::NewDocumentHeaderStringRef();
    EXPECT_NE(first, second);
    // Changing one copy must affect neither the next copy nor the shared constant, which other
    // code reads.
    first->append("x", kCFStringEncodingUTF8);
    EXPECT_EQ(text(second), tessik::IXMLObject::kXMLHeader);
    EXPECT_EQ(text(CXMLService::kXMLDocumentHeaderStringRef), tessik::IXMLObject::kXMLHeader);
}

TEST(CXMLService, ParsesFromEveryInputIntoADocument) {
    const std::string xml = "<a><b>x</b></a>";
    ScopedRef<CFDataRef> data(dataOf(xml));
    // The buffer holds 15 bytes of XML followed by 16 bytes that are not XML. Parsing succeeds
    // because the constructor receives 15 as the length and stops there.
    CBufferRef buffer(new CBuffer((xml + "trailing garbage").c_str(), static_cast<int>(xml.size()) + 16, true));
    const CXMLServiceRef documents[] = {
        parse(xml.c_str()),
        CXMLServiceRef(new CXMLService(data.get())),
        CXMLServiceRef(new CXMLService(buffer, static_cast<int>(xml.size()))),
        CXMLServiceRef(new CXMLService(xml.c_str(), static_cast<int>(xml.size()))),
    };
    for (const CXMLServiceRef &document : documents) {
        EXPECT_EQ(document->getNodeType(), kCFXMLNodeTypeDocument);
        ASSERT_EQ(document->getChildCount(), 1);
        CXMLServiceRef a = document->getChildAtIndex(0);
        EXPECT_EQ(text(a->copyXMLNodeName()), "a");
        EXPECT_EQ(a->getChildAtIndex(0)->getChildAtIndex(0)->getNodeType(), kCFXMLNodeTypeText);
        EXPECT_EQ(written(document), xml);
    }
}

TEST(CXMLService, WhitespaceIsDroppedFromTextButKeptFromPlatformData) {
    const std::string xml = "<a> <b/> </a>";
    // The blanks around b produce no nodes here, so b is the single child. The same bytes passed
    // as CFData below give three: whitespace, b, whitespace. Child indexes therefore depend on how
    // the document was loaded.
    EXPECT_EQ(parse(xml.c_str())->getChildAtIndex(0)->getChildCount(), 1);
    ScopedRef<CFDataRef> data(dataOf(xml));
    CXMLServiceRef kept(new CXMLService(data.get()));
    CXMLServiceRef a = kept->getChildAtIndex(0);
    ASSERT_EQ(a->getChildCount(), 3);
    EXPECT_EQ(a->getChildAtIndex(0)->getNodeType(), kCFXMLNodeTypeWhitespace);
    EXPECT_EQ(a->getChildAtIndex(1)->getNodeType(), kCFXMLNodeTypeElement);
    EXPECT_EQ(a->getChildAtIndex(2)->getNodeType(), kCFXMLNodeTypeWhitespace);
}

TEST(CXMLService, ConstructorsRefuseMissingOrBadInput) {
    EXPECT_EQ(thrown([] { CXMLService{CStringRef()}; }), "0x02000000 Error: strRef is null!");
    EXPECT_EQ(thrown([] { CXMLService{CBufferRef(), 0}; }), "0x02000000 Error: bufferRef is null!");
    EXPECT_EQ(thrown([] { CXMLService{static_cast<const char *>(nullptr), 0}; }), "0x02000000 Error: str is null!");
    EXPECT_EQ(thrown([] { CXMLService{static_cast<CFDataRef>(nullptr)}; }), "0x02000000 Error: dataRef is null!");
    EXPECT_EQ(thrown([] { CXMLService{static_cast<CFTreeRef>(nullptr)}; }), "0x02000000 Error: m_xmlTree is null!");
    // Data that cannot be parsed reports the same message as a null tree, without quoting the
    // input as the text constructors do.
    EXPECT_EQ(thrown([] {
                  ScopedRef<CFDataRef> data(dataOf("<a>"));
                  CXMLService service(data.get());
              }),
              "0x02000000 Error: m_xmlTree is null!");
    // The length is checked against the capacity: 5 exceeds 4, so no byte beyond the buffer is
    // read.
    EXPECT_EQ(thrown([] {
                  CXMLService{CBufferRef(new CBuffer(4, true)), 5};
              }),
              "0x01000000 length outside the buffer (length = 5, capacity = 4)");
    EXPECT_EQ(thrown([] { CXMLService{"<a/>", -1}; }), "0x01000000 length is negative (-1)");
}

TEST(CXMLService, ParseFailureShowsExactlyTheInputBytes) {
    EXPECT_EQ(thrown([] { parse("<open>"); }), "0x01000000 failed to convert:\n<open>\n to XML\n");
    // Bytes without a terminating zero: the message stops at the length.
    const char bytes[] = {'<', 'o', 'p', 'e', 'n', '>', 'X', 'Y', 'Z'};
    // The array has nine bytes and no zero at the end. With a length of 6 the message ends after
    // <open>, so XYZ must not appear.
    EXPECT_EQ(thrown([&] { CXMLService{bytes, 6}; }), "0x01000000 failed to convert:\n<open>\n to XML\n");
    // The length also limits the message for buffers: of six bytes, the first three are quoted.
    CBufferRef buffer(new CBuffer("<a><b>", 6, true));
    EXPECT_EQ(thrown([&] { CXMLService{buffer, 3}; }), "0x01000000 failed to convert:\n<a>\n to XML\n");
}

TEST(CXMLService, SerialisesWithoutAddingAHeader) {
    CXMLServiceRef withHeader = parse((std::string(tessik::IXMLObject::kXMLHeader) + "<a>t</a>").c_str());
    // The header counts as a child, which puts the root element at index 1 instead of 0.
    EXPECT_EQ(withHeader->getChildCount(), 2);
    EXPECT_EQ(written(withHeader), std::string(tessik::IXMLObject::kXMLHeader) + "<a>t</a>");
    EXPECT_FALSE(CXMLService::HasXMLHeader(parse("<a>t</a>")->copyToCString()));

    CXMLServiceRef a = withHeader->getChildAtIndex(1);
    EXPECT_EQ(written(a), "<a>t</a>");
    CBufferRef bytes = a->copyToCBuffer();
    // Three bytes, one and four make 8; no terminating zero is counted in the capacity.
    ASSERT_EQ(bytes->getCapacity(), 8);
    EXPECT_EQ(std::string(bytes->getBufferPtr(), 8), "<a>t</a>");
    ScopedRef<CFDataRef> data(a->copyToCFData());
    EXPECT_EQ(CFDataGetLength(data.get()), 8);

    CXMLServiceRef unicode(
        new CXMLService(CStringRef(new tessik::CString("<a>\xc3\xa9\xe2\x82\xac</a>", kCFStringEncodingUTF8))));
    // The length counts UTF-16 units, not bytes: seven for the tags and one for each of the two
    // characters make 9, while the UTF-8 form takes 12 bytes.
    EXPECT_EQ(unicode->copyToCString()->getLength(), 9);
}

TEST(CXMLService, CopiesAreNewDocumentsWhoseChildIsTheCopiedNode) {
    CXMLServiceRef document = parse("<a><b>x</b></a>");
    CXMLServiceRef b = document->getChildAtIndex(0)->getChildAtIndex(0);
    // Copying b does not give another b handle but a new document with a copy of b as its child,
    // so callers have to go one level down.
    CXMLServiceRef copy(new CXMLService(*b));
    EXPECT_EQ(copy->getNodeType(), kCFXMLNodeTypeDocument);
    ASSERT_EQ(copy->getChildCount(), 1);
    CXMLServiceRef copiedB = copy->getChildAtIndex(0);
    EXPECT_EQ(text(copiedB->copyXMLNodeName()), "b");
    ASSERT_EQ(copiedB->getChildCount(), 1);
    EXPECT_EQ(copiedB->getChildAtIndex(0)->getNodeType(), kCFXMLNodeTypeText);

    // Emptying the copy must leave the original text in place, which shows that the copy includes
    // the descendants and shares none of them.
    copiedB->removeAllChildren();
    EXPECT_EQ(written(document), "<a><b>x</b></a>");
}

TEST(CXMLService, ViewsShareTheTreeAndOutliveTheirDocument) {
    CXMLServiceRef document = parse("<a><b>x</b></a>");
    CXMLServiceRef b = document->getChildAtIndex(0)->getChildAtIndex(0);
    b->replaceValue(S("y"));
    EXPECT_EQ(written(document), "<a><b>y</b></a>");
    // This drops the last handle on the document. The handle on b keeps that subtree alive, and
    // its parent link is cleared rather than left pointing at a freed tree.
    document = nullptr;
    EXPECT_EQ(CFTreeGetParent(b->getXMLTree()), nullptr);
    EXPECT_EQ(written(b), "<b>y</b>");
}

TEST(CXMLService, SetXMLTreeSwapsTheHeldPosition) {
    CXMLServiceRef document = parse("<a><b/></a>");
    CXMLServiceRef node = document->getChildAtIndex(0);
    CFTreeRef b = node->getChildAtIndex(0)->getXMLTree();
    // The temporary child handle is gone by now, so this baseline does not include a reference
    // from it. The tree stays valid because the document still holds it.
    const CFIndex before = CFGetRetainCount(b);
    node->setXMLTree(b);
    EXPECT_EQ(node->getXMLTree(), b);
    EXPECT_EQ(CFGetRetainCount(b), before + 1);
    // Setting the tree already held must leave the count unchanged: one reference is taken and one
    // given back.
    node->setXMLTree(b);
    EXPECT_EQ(CFGetRetainCount(b), before + 1);
    CFTreeRef none = nullptr;
    EXPECT_EQ(thrown([&] { node->setXMLTree(none); }), "0x02000000 Error: m_xmlTree is null!");
}
