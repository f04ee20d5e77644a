/*
 * Covers where CXMLService meets URLs: loading a document from a file URL, and storing a URL as
 * the text of a new child. Loading hands the raw file bytes to the platform parser, so whitespace
 * nodes are kept, and failures to read or to parse end in the same null-tree error.
 */
#include "tessik/xml/CXMLService.h"

#include "platform/internal/ScopedRef.h"
#include "tessik/url/CURL.h"
#include "tests/xml/support/XMLTestSupport.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

using platform::ScopedRef;
using tessik::CStringRef;
using tessik::CXMLService;
using tessik::CXMLServiceRef;
using tessik::testing::thrown;
using xmltest::parse;
using xmltest::S;
using xmltest::text;
using xmltest::written;

namespace {

class CXMLServiceURL : public tessik::testing::TemporaryFolderTest {
  protected:
    // The text passes through CURL first, and the string it gives back is what the platform URL is
    // made from. The platform URL is released on return, so loading has to be complete when the
    // constructor ends.
    static CXMLServiceRef fromURL(const std::string &text) {
        CURLRef url(new CURL(S(text.c_str())));
        ScopedRef<CFURLRef> platformURL(CFURLCreateWithString(nullptr, url->getString(false)->getStringRef(), nullptr));
        return CXMLServiceRef(new CXMLService(platformURL.get()));
    }
};

} // namespace

TEST_F(CXMLServiceURL, ReadsTheFileAURLNamesKeepingWhitespace) {
    const std::string path = file("doc.xml", "<a> <b/> </a>");
    CXMLServiceRef document = fromURL("file://" + path);
    EXPECT_EQ(document->getChildAtIndex(0)->getChildCount(), 3);
    EXPECT_EQ(written(document), "<a> <b/> </a>");
    // The host localhost means the same as no host in a file URL.
    EXPECT_EQ(written(fromURL("file://localhost" + path)), "<a> <b/> </a>");
}

TEST_F(CXMLServiceURL, RefusesWhatItCannotReadOrParse) {
    file("broken.xml", "<a>");
    // No process writes to this pipe, so a plain blocking open would wait forever. The loader has
    // to turn it away without waiting.
    ASSERT_EQ(mkfifo((m_folder + "/fifo").c_str(), 0600), 0);
    for (const std::string &url :
         {"file://" + m_folder + "/missing.xml", "file://" + m_folder + "/broken.xml", "file://" + m_folder,
          "file://" + m_folder + "/fifo", "file://elsewhere" + m_folder + "/broken.xml",
          std::string("http://127.0.0.1/x.xml")}) {
        EXPECT_EQ(thrown([&] { fromURL(url); }), "0x02000000 Error: m_xmlTree is null!") << url;
    }
    EXPECT_EQ(thrown([] { CXMLService{static_cast<CFURLRef>(nullptr)}; }), "0x02000000 Error: urlRef is null!");
}

TEST(CXMLServiceEditing, AddChildWithURLKeepsTheParametersApart) {
    CXMLServiceRef p = parse("<p/>")->getChildAtIndex(0);
    CURLRef url(new CURL(S("mediaserver:///Volumes/A/clip.mov;appSignature=abcd&itemname=Opening")));
    // The ampersand between the parameters is stored as %26, so the element text contains no
    // character that XML would need to escape. Parsing that text as a CURL again still separates
    // the two parameters.
    CXMLServiceRef added = p->addChildWithURL(S("url"), url);
    EXPECT_EQ(written(added), "<url>mediaserver:///Volumes/A/clip.mov;appSignature=abcd%26itemname=Opening</url>");
    CURLRef back(new CURL(added->getValueAsString(CStringRef())));
    EXPECT_EQ(text(back->getParameterValue(S("appSignature"))), "abcd");
    EXPECT_EQ(text(back->getParameterValue(S("itemname"))), "Opening");
    // A null URL is reported by the reference type itself, hence a different code and wording from
    // the null name below.
    EXPECT_EQ(thrown([&] { p->addChildWithURL(S("url"), CURLRef()); }),
              "0x01000000 INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE");
    EXPECT_EQ(thrown([&] { p->addChildWithURL(CStringRef(), url); }), "0x02000000 Error: childName is null!");
}
