/*
 * Pins down how Mail stores, prints and serializes a message: ordinary headers sit in sorted
 * order, while "To" is computed from a separate recipient list. Most checks look at the result
 * through writeHeaders or the XML form, and bodyOf reads the body out of that XML. Changes are all
 * or nothing: a refused header or a failed XML read must leave the earlier content in place. The
 * XML form needs a body to have been set, so tests that serialize set one first, even an empty
 * one.
 */
#include "tessik/networking/smtp/Mail.h"

#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"
#include "tests/peers/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using tessik::CSTR;
using tessik::CStringRef;
using tessik::Mail;
using MailRef = tessik::CSharedObjectRef<Mail>;

// A null string fails the test but still yields printable text, so the remaining checks run
// instead of crashing on the pointer.
std::string text(const CStringRef &string) {
    EXPECT_NE(string.get(), nullptr);
    return string.get() != nullptr ? string->getCharPtr() : "(null)";
}

std::string headerBlock(const Mail &mail) {
    std::ostringstream out;
    mail.writeHeaders(out);
    return out.str();
}

// The brackets show where one recipient ends and the next begins, which a comma-joined list would
// hide.
std::string recipientsOf(const Mail &mail) {
    std::string list;
    for (unsigned i = 0; i < mail.recipientCount(); ++i) {
        list += "[" + text(mail.recipient(i)) + "]";
    }
    return list;
}

// The body, as the XML form carries it.
std::string bodyOf(const Mail &mail) {
    // An absent value and a zero-length one both count as an empty body; the check also keeps
    // std::string from being built on a null pointer.
    const tessik::CXMLServiceRef document(new tessik::CXMLService(mail.toXMLString(false)));
    const tessik::CBufferRef bytes = document->getChildByPathName(CSTR("mail/body"))->getValueFromCDATA();
    return bytes.get() == nullptr || bytes->getCapacity() == 0
               ? std::string()
               : std::string(bytes->getBufferPtr(), size_t(bytes->getCapacity()));
}

MailRef report() {
    MailRef mail(new Mail);
    mail->setHeader(CSTR("Subject"), CSTR("Report"));
    mail->setHeader(CSTR("From"), CSTR("robot"));
    mail->setTo(CSTR("ops, dev"));
    mail->setBody(CSTR("first line\n.second & <third>\n"));
    return mail;
}

TEST(Mail, HeadersAreSortedAndToIsTheRecipientList) {
    MailRef mail = report();
    // "To" is printed first, then the stored headers in order of their names, whatever the order
    // of the setHeader calls.
    EXPECT_EQ(headerBlock(*mail), "To: ops, dev\nFrom: robot\nSubject: Report\n");

    // Commas and spaces both separate, and empty pieces vanish, so ",," and the trailing space add
    // no recipient.
    mail->setTo(CSTR("ops, dev,,qa "));
    EXPECT_EQ(recipientsOf(*mail), "[ops][dev][qa]");
    EXPECT_EQ(text(mail->header(Mail::keyTo)), "ops, dev, qa");
    EXPECT_EQ(text(mail->to()), "ops, dev, qa");
    // Setting the "To" header replaces the recipient list. A display name is split at its spaces
    // like any other text, while a tab does not separate and stays inside the third entry.
    mail->setHeader(Mail::keyTo, CSTR("Ann Smith <ann@example.org>\tx"));
    EXPECT_EQ(recipientsOf(*mail), "[Ann][Smith][<ann@example.org>\tx]");

    // Names are case-sensitive: "to" is an ordinary header and leaves the recipients alone, and
    // "subject" stands beside "Subject". Setting an existing name replaces its value. Capitals
    // sort before small letters.
    mail->setHeader(CSTR("to"), CSTR("small"));
    mail->setHeader(CSTR("Subject"), CSTR("Second"));
    mail->setHeader(CSTR("subject"), CSTR("other"));
    EXPECT_EQ(headerBlock(*mail),
              "To: Ann, Smith, <ann@example.org>\tx\nFrom: robot\nSubject: Second\nsubject: other\nto: small\n");
    // The stored order is From, Subject, subject, to, without "To". A miss reports the place where
    // the name would be inserted: Reply-To belongs after From, hence 1, and the 99 must be
    // overwritten.
    unsigned long index = 99;
    EXPECT_FALSE(mail->findHeader(CSTR("Reply-To"), index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(mail->findHeader(CSTR("subject"), index));
    EXPECT_EQ(index, 2u);

    // An unknown header and an index just past the last recipient both answer an empty string, not
    // null.
    EXPECT_EQ(text(mail->header(CSTR("Absent"))), "");
    EXPECT_EQ(text(mail->recipient(mail->recipientCount())), "");
    // Separators alone leave no recipients, and the "To" line then disappears from the output
    // instead of being printed empty.
    mail->setTo(CSTR(" ,"));
    EXPECT_EQ(mail->recipientCount(), 0u);
    EXPECT_EQ(text(mail->to()), "");
    EXPECT_EQ(headerBlock(*mail), "From: robot\nSubject: Second\nsubject: other\nto: small\n");
}

TEST(Mail, RefusesTextThatWouldAddHeadersOrCommands) {
    // A line break in a name, value or recipient would start a new line in the header block or the
    // mail dialogue, and a colon in a name would end the name early. Each is refused as a
    // parameter error, whichever setter it comes through.
    const struct {
        const char *what;
        void (*change)(Mail &);
    } cases[] = {
        {"name with CR", [](Mail &m) { m.setHeader(CSTR("X-A\r"), CSTR("v")); }},
        {"name with LF", [](Mail &m) { m.setHeader(CSTR("X-A\nBcc"), CSTR("v")); }},
        {"name with colon", [](Mail &m) { m.setHeader(CSTR("Bcc: evil@example.org\nX"), CSTR("v")); }},
        {"value with CR LF", [](Mail &m) { m.setHeader(CSTR("Subject"), CSTR("hi\r\nBcc: evil@example.org")); }},
        {"value with LF", [](Mail &m) { m.setHeader(Mail::keyFrom, CSTR("a>\nRCPT TO:<evil")); }},
        {"recipient with LF", [](Mail &m) { m.setTo(CSTR("ops,a\nRCPT")); }},
        {"To header with CR", [](Mail &m) { m.setHeader(Mail::keyTo, CSTR("x\rDATA")); }},
        {"added address",
         [](Mail &) {
             // addRecipient is static and works on a list of the caller's, so this case doesn't
             // touch the mail.
             std::vector<CStringRef> list;
             Mail::addRecipient(list, CSTR("a\r\n"));
         }},
    };
    for (const auto &c : cases) {
        MailRef mail = report();
        // The inner handler checks the kind of error and throws it on, so that EXPECT_THROW still
        // sees it.
        EXPECT_THROW(
            {
                try {
                    c.change(*mail);
                } catch (const tessik::CException &e) {
                    EXPECT_EQ(e.getKind().word(), tessik::kinds::kParam) << c.what;
                    throw;
                }
            },
            tessik::CException)
            << c.what;
        EXPECT_EQ(headerBlock(*mail), "To: ops, dev\nFrom: robot\nSubject: Report\n") << c.what;
    }
}

TEST(Mail, NullTextIsANullObject) {
    const uint32_t kNull = tessik::kinds::kNullPointer;
    // No body is set, which is why toXMLString throws although nothing null was passed to it.
    MailRef mail(new Mail);
    tessik::testing::expectException([&] { mail->setHeader(CStringRef(), CSTR("v")); }, kNull, 0,
                                     "Error: this is null!");
    tessik::testing::expectException([&] { mail->setTo(CStringRef()); }, kNull, 0, "Error: this is null!");
    tessik::testing::expectException([&] { mail->toXMLString(false); }, kNull, 0, "Error: this is null!");
    // A null value is accepted here and noticed only when the headers are written, so the
    // exception comes from a later call than the mistake.
    mail->setHeader(CSTR("X-Empty"), CStringRef());
    tessik::testing::expectException([&] { headerBlock(*mail); }, kNull, 0, "Error: this is null!");
}

TEST(Mail, BodyFromAStream) {
    // Leading white space goes, while line ends inside the text stay as they are. The text stops
    // at the first NUL; the explicit length of 12 is needed to get that NUL into the string at
    // all. Input that isn't valid UTF-8 is converted: byte E9 is È in Mac Roman, which is C3 88 in
    // UTF-8.
    const struct {
        std::string input;
        std::string body;
    } cases[] = {
        {"\n  \tfirst\r\nsecond\n", "first\r\nsecond\n"},
        {std::string("kept\0dropped", 12), "kept"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},     // UTF-8 stays UTF-8
        {"\xe9t\xe9", "\xc3\x88t\xc3\x88"}, // other bytes are read as Mac Roman
        {"", ""},
        {" \n ", ""},
    };
    for (const auto &c : cases) {
        MailRef mail(new Mail);
        std::istringstream in(c.input);
        EXPECT_TRUE(mail->setBody(in));
        EXPECT_EQ(bodyOf(*mail), c.body) << c.input;
    }
    MailRef mail = report();
    std::istringstream broken("never read");
    // A stream that is already bad gives false, and the body set earlier survives.
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(mail->setBody(broken));
    EXPECT_EQ(bodyOf(*mail), "first line\n.second & <third>\n");
}

TEST(Mail, XMLFormRoundTripsWithAndWithoutTheDeclaration) {
    MailRef mail = report();
    const std::string plain = text(mail->toXMLString(false));
    // Recipients are elements of their own, so no "To" header appears. The body travels as base64,
    // which keeps "&", "<" and line breaks clear of the markup.
    EXPECT_EQ(plain, "<mail><header key=\"From\" value=\"robot\"></header><header key=\"Subject\" value=\"Report\">"
                     "</header><recipient value=\"ops\"></recipient><recipient value=\"dev\"></recipient>"
                     "<body><![CDATA[Zmlyc3QgbGluZQouc2Vjb25kICYgPHRoaXJkPgo=]]></body></mail>");
    const std::string declared = text(mail->toXMLString(true));
    EXPECT_EQ(declared, std::string(tessik::IXMLObject::kXMLHeader) + plain);
    for (const std::string &saved : {plain, declared}) {
        MailRef back(new Mail);
        // Shows that reading replaces the content and doesn't merge into it.
        back->setHeader(CSTR("Old"), CSTR("gone"));
        back->fromXMLString(CSTR(saved.c_str()));
        EXPECT_EQ(text(back->toXMLString(false)), plain);
    }
    EXPECT_EQ(text(mail->entityName()), "mail");

    // An empty body is not the same as none: it can be written and read back, while a mail without
    // a body throws.
    MailRef empty(new Mail);
    empty->setBody(CSTR(""));
    MailRef back(new Mail);
    back->fromXMLString(empty->toXMLString(true));
    EXPECT_EQ(text(back->toXMLString(false)), text(empty->toXMLString(false)));
}

TEST(Mail, ReadsHeadersRecipientsAndBodyFromXML) {
    // The constructor finds the mail element inside <doc> whatever its case and skips the unknown
    // <other/>. Recipients from a "To" header and from recipient elements end up in one list, the
    // empty one dropped. Although there are two body elements, one body results.
    const tessik::CXMLServiceRef document(new tessik::CXMLService(
        CSTR("<doc><MAIL><header key=\"To\" value=\"a, b\"/><other/><recipient value=\"c\"/>"
             "<recipient value=\"\"/><header key=\"Subject\" value=\"x\"/>"
             "<body><![CDATA[aGkAdGhlcmU=]]></body><body><![CDATA[bm8=]]></body></MAIL></doc>")));
    MailRef mail(new Mail(document->getChildByName(CSTR("doc"))));
    EXPECT_EQ(recipientsOf(*mail), "[a][b][c]");
    EXPECT_EQ(headerBlock(*mail), "To: a, b, c\nSubject: x\n");
    EXPECT_EQ(bodyOf(*mail), "hi");
}

TEST(Mail, FailedReadsKeepTheOldContent) {
    // A missing element is a parameter error, whereas a missing attribute is a null pointer error.
    // A header name with a colon is refused just as in setHeader. Where the message is null, only
    // the kind is fixed.
    const struct {
        const char *xml;
        uint32_t kind;
        const char *message; // null: not checked
    } cases[] = {
        {"<mail><header key=", tessik::kinds::kParam, nullptr},
        {"<other/>", tessik::kinds::kParam, "INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE"},
        {"<mail><header key=\"A\" value=\"1\"/></mail>", tessik::kinds::kParam,
         "INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE"},
        {"<mail><body/></mail>", tessik::kinds::kParam, "INVOKING METHOD OR ACCESSING MEMBER FOR NULL REFERENCE"},
        {"<mail><header value=\"1\"/><body/></mail>", tessik::kinds::kNullPointer, "Error: this is null!"},
        {"<mail><recipient/><body/></mail>", tessik::kinds::kNullPointer, "Error: this is null!"},
        {"<mail><header key=\"A:B\" value=\"1\"/><body/></mail>", tessik::kinds::kParam, nullptr},
    };
    for (const auto &c : cases) {
        MailRef mail = report();
        try {
            mail->fromXMLString(CSTR(c.xml));
            // Reached only if the read succeeds, which would otherwise go unnoticed.
            ADD_FAILURE() << c.xml;
        } catch (const tessik::CException &e) {
            EXPECT_EQ(e.getKind().word(), c.kind) << c.xml << ": " << e.getMessage();
            if (c.message != nullptr) {
                EXPECT_STREQ(e.getMessage(), c.message) << c.xml;
            }
        }
        // Some documents fail after a part that could be read, such as header A before the missing
        // body. None of that part may show up in the mail.
        EXPECT_EQ(text(mail->toXMLString(false)), text(report()->toXMLString(false))) << c.xml;
    }
}

TEST(Mail, SwapExchangesEverything) {
    MailRef first = report();
    MailRef second(new Mail);
    second->setHeader(CSTR("X"), CSTR("y"));
    second->setBody(CSTR("other"));
    // Both forms are taken before the swap; second has its own body because writing XML requires
    // one, and no recipients, so that an unswapped list would show.
    const std::string firstXML = text(first->toXMLString(false));
    const std::string secondXML = text(second->toXMLString(false));
    first->swap(*second);
    EXPECT_EQ(text(first->toXMLString(false)), secondXML);
    EXPECT_EQ(text(second->toXMLString(false)), firstXML);
}

TEST(Mail, RequiredHeadersEndWithNull) {
    // The list has no count; code that walks it stops at the null entry behind the three names.
    EXPECT_EQ(text(Mail::sRequiredHeaders[0]), "From");
    EXPECT_EQ(text(Mail::sRequiredHeaders[1]), "To");
    EXPECT_EQ(text(Mail::sRequiredHeaders[2]), "Subject");
    EXPECT_EQ(Mail::sRequiredHeaders[3].get(), nullptr);
    EXPECT_EQ(text(Mail::keySubject), "Subject");
}

} // namespace
