// tessik::Mail: one e-mail message in memory, held through
// CSharedObjectRef<Mail>: named header fields, an ordered list of recipient
// addresses and a body text. SMTPClient (SMTPClient.h) sends it; it saves
// itself as XML and loads itself back.
//
// Headers are kept sorted by name under CStringLess (case-sensitive), one
// value per name. The name "To" (exactly so) is never stored: setting it
// replaces the recipient list with the addresses cut out of the value (runs
// of characters other than ',' and ' '), reading it joins the list with
// ", ". Strings given to setHeader and setBody are shared, not copied.
// Header names holding CR, LF or ':', header values and addresses holding CR
// or LF are refused, so no text can add a header or an SMTP command. Text cut
// out of other text, or read from a stream or from XML, is taken as UTF-8
// when it is valid UTF-8 and as Mac Roman otherwise; text goes out as UTF-8.
//
// The DATA text (streamTo) is "To: <recipients>" when there are any, one
// "<name>: <value>" line per header in name order, an empty line, the body's
// lines and one more empty line. A line break ends a line, and one CR before
// it is dropped. A header line longer than 997 characters is folded at its
// last space within the limit (the continuation begins with that space; with
// no space it is cut at the limit and the continuation begins with one); a
// body line longer than that goes out as consecutive lines of at most 997.
//
// The XML form is <mail> holding one <header key=".." value=".."/> per
// header in name order, one <recipient value=".."/> per recipient, then
// <body> with one CDATA section of the body's Base64 text.
//
// Errors: a null key, list, address or body where text is needed throws
// CNullPointerException "Error: this is null!", as do writing a header whose
// value is null and streamTo or toXMLString before a body is set; refused
// text throws CParamException naming it. XML without a "mail" element, or
// without a "body" with text, throws the null-reference error; text that is
// not XML the XML service's parse error. A failed change leaves the message
// as it was. One thread at a time may use a message.
#pragma once

#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/networking/smtp/SMTPClient.h"
#include "tessik/xml/CXMLService.h"
#include "tessik/xml/IXMLObject.h"

#include <istream>
#include <ostream>
#include <vector>

namespace tessik {

class Mail : private IXMLObject {
  public:
    static const CStringRef keyFrom;
    static const CStringRef keyTo;
    static const CStringRef keySubject;
    // "From", "To", "Subject", then a null reference ending the list; offered
    // to callers, never checked by the framework.
    static const CStringRef sRequiredHeaders[4];

    Mail();
    // The message of the first "mail" child of xml (names ignoring case):
    // its "header" children through setHeader, its "recipient" children
    // through addRecipient, its first "body" decoded from Base64.
    explicit Mail(const CXMLServiceRef &xml);
    ~Mail() override;

    // Reference counting, so CSharedObjectRef<Mail> holds a message.
    using IXMLObject::Release;
    using IXMLObject::Retain;

    void setHeader(const CStringRef &key, const CStringRef &value);
    // The stored value; for "To" the joined recipients; the empty string
    // when absent.
    CStringRef header(const CStringRef &key) const;
    // Whether key is stored; index is its position, or where it would go.
    bool findHeader(const CStringRef &key, unsigned long &index) const;

    void setTo(const CStringRef &list);
    CStringRef to() const;
    // A new string: the recipients joined by ", "; empty when there are none.
    CStringRef recipients() const;
    unsigned recipientCount() const;
    // Recipient i, or the empty string when i is not below the count.
    CStringRef recipient(unsigned int i) const;
    // Appends address to list unless it is empty.
    static void addRecipient(std::vector<CStringRef> &list, const CStringRef &address);

    // The body is that string, shared; a null reference empties it.
    void setBody(const CStringRef &body);
    // The whole stream, as formatted extraction reads it: leading white space
    // is skipped when the stream's skipws flag is set (the default); the text
    // ends at its first NUL byte. False, with the body unchanged, when the
    // stream stops before its end.
    bool setBody(std::istream &in);

    // The header block, each line ended by "\n" and flushed.
    void writeHeaders(std::ostream &out) const;
    // Sends the DATA text line by line through port's client; 0, or the first
    // result of SMTPClient::send that is not 0.
    int streamTo(SMTPClient::data_port &port) const;

    CStringRef entityName() const override;
    CStringRef toXMLString(bool withHeader) const override;
    // The whole message replaced by the one the text holds (a declaration
    // is added when it has none); on failure the message is unchanged.
    void fromXMLString(const CStringRef &text) override;

    void swap(Mail &other);

  private:
    friend class CSharedObjectRef<Mail>;

    std::vector<CStringRef> m_headerKeys;
    std::vector<CStringRef> m_headerValues;
    std::vector<CStringRef> m_recipients;
    CStringRef m_body;
};

} // namespace tessik
