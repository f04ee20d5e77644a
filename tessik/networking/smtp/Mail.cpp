/*
 * Holds one mail message as sorted headers, a recipient list and a body, and converts it to and
 * from XML or sends it line by line through an SMTP client's data port. Header names and values
 * sit in two parallel vectors, where findHeader gives the shared index. The "To" header is not
 * stored there: setting it fills the recipient list and reading it joins that list. For sending,
 * writeHeaders produces the header text, and sendLines, sendLongLine and sendLine cut it and the
 * body into pieces that fit the port's buffer.
 */
#include "tessik/networking/smtp/Mail.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/CStringLess.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/networking/smtp/internal/EightBitText.h"
#include "tessik/xml/CXMLAttributePair.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace tessik {

const CStringRef Mail::keyFrom = CSTR("From");
const CStringRef Mail::keyTo = CSTR("To");
const CStringRef Mail::keySubject = CSTR("Subject");
// The keys must be defined above this array, since objects in one source file are constructed in
// the order of their definitions. A null reference ends the list.
const CStringRef Mail::sRequiredHeaders[4] = {Mail::keyFrom, Mail::keyTo, Mail::keySubject, CStringRef()};

namespace {

constexpr char kXMLMailSchema[] = "<mail></mail>";

const CStringRef kEmptyHeader = CSTR("");
const CStringRef kXMLMailTag = CSTR("mail");
const CStringRef kXMLMail = CSTR(kXMLMailSchema);
const CStringRef kXMLKeyAttr = CSTR("key");
const CStringRef kXMLValueAttr = CSTR("value");
const CStringRef kXMLHeaderTag = CSTR("header");
const CStringRef kXMLRecipientTag = CSTR("recipient");
const CStringRef kXMLBodyTag = CSTR("body");

// The string of a reference that must hold one.
const CString &textOf(const CStringRef &ref) {
    if (ref.get() == nullptr) {
        internal::throwNullObject();
    }
    return *ref.get();
}

bool holdsAny(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

// The text of bytes up to their first NUL.
CStringRef textUpToNul(std::string_view bytes) {
    // Without a NUL, find answers npos and substr takes all the bytes.
    return internal::stringFromEightBitText(bytes.substr(0, bytes.find('\0')));
}

// Hands one line of at most the port's line length to its client, after
// a space when leadingSpace.
int sendLine(bool leadingSpace, std::string_view line, SMTPClient::data_port &port) {
    // Each call overwrites the port's one line buffer. The caller has made sure that the line and
    // the added space fit.
    char *buffer = port.m_msg->m_buffer;
    if (leadingSpace) {
        *buffer++ = ' ';
    }
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!line.empty()) {
        std::memcpy(buffer, line.data(), line.size());
    }
    return port.m_client->send(*port.m_msg, line.size() + (leadingSpace ? 1 : 0));
}

// Sends a line that may be too long: a header line folded at its last
// space within the limit (or cut there, the continuation given a space), a
// body line in consecutive pieces.
int sendLongLine(std::string_view line, bool isHeader, SMTPClient::data_port &port) {
    // One byte of the buffer stays unused. With m_size 11 the limit is 10, and the header
    // "Subject: hello world" goes out as "Subject:", " hello" and " world": each fold falls on an
    // existing space, which starts the next line and marks it as a continuation.
    const size_t limit = port.m_msg->m_size - 1;
    bool leadingSpace = false; // the rest goes out after an added space
    while (line.size() + (leadingSpace ? 1 : 0) > limit) {
        const size_t room = limit - (leadingSpace ? 1 : 0);
        size_t cut = room;
        bool addSpace = isHeader;
        if (isHeader) {
            // The search may hit the position just past the room, because a space found there
            // moves to the next line.
            const size_t space = line.rfind(' ', room);
            // A space at position 0 is the one that starts a continuation; cutting there would
            // send an empty piece and leave the rest as long as before.
            if (space != std::string_view::npos && space > 0) {
                cut = space; // the continuation begins with that space
                addSpace = false;
            }
        }
        if (const int result = sendLine(leadingSpace, line.substr(0, cut), port)) {
            return result;
        }
        line.remove_prefix(cut);
        leadingSpace = addSpace;
    }
    return sendLine(leadingSpace, line, port);
}

// Sends text line by line: each line ends at a line feed (one CR before it
// is dropped); what follows the last line feed, when anything does, is a
// last line without its final character (the NUL that ends a body). Then
// one empty line.
int sendLines(std::string_view text, bool isHeader, SMTPClient::data_port &port) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // The body "hi" arrives as three bytes, h, i and NUL; having no line feed, it loses its
        // last byte and goes out as "hi". Text without a closing NUL must therefore end in a line
        // feed, as writeHeaders makes it do, or its last character is lost.
        std::string_view line = end == std::string_view::npos ? text.substr(0, text.size() - 1) : text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (const int result = sendLongLine(line, isHeader, port)) {
            return result;
        }
    }
    // After the headers this is the empty line that separates them from the body.
    return sendLine(false, {}, port);
}

} // namespace

Mail::Mail() = default;

// Headers are read before recipients because a "To" header replaces the whole list, while each
// recipient element adds to it.
Mail::Mail(const CXMLServiceRef &xml) {
    const CXMLServiceRef mail = xml->getChildByName(kXMLMailTag);
    for (const CXMLServiceRef &header : mail->getAllChildrenWithName(kXMLHeaderTag)) {
        setHeader(header->getAttributeValueAsString(kXMLKeyAttr, CStringRef()),
                  header->getAttributeValueAsString(kXMLValueAttr, CStringRef()));
    }
    for (const CXMLServiceRef &recipient : mail->getAllChildrenWithName(kXMLRecipientTag)) {
        addRecipient(m_recipients, recipient->getAttributeValueAsString(kXMLValueAttr, CStringRef()));
    }
    const CBufferRef bytes = mail->getChildByName(kXMLBodyTag)->getValueFromCDATA();
    const int size = bytes->getCapacity();
    m_body = textUpToNul(size == 0 ? std::string_view() : std::string_view(bytes->getBufferPtr(), size_t(size)));
}

Mail::~Mail() = default;

// Sets or replaces one header. "To" is split into recipients instead, so the list is the only
// place that holds them. A CR or LF would start a new line in the header text and a colon would
// end the name early, so both are refused before anything changes. A null value is stored as it
// is, but writeHeaders throws on it.
void Mail::setHeader(const CStringRef &key, const CStringRef &value) {
    const CString &name = textOf(key);
    if (name == *keyTo.get()) {
        setTo(value);
        return;
    }
    if (holdsAny(name.getCharPtr(), "\r\n:")) {
        internal::throwFailure<CParamException>(kinds::kParam, "mail header name holds CR, LF or ':': %s",
                                                name.getCharPtr());
    }
    if (value.get() != nullptr && holdsAny(value->getCharPtr(), "\r\n")) {
        internal::throwFailure<CParamException>(kinds::kParam, "mail header value holds CR or LF: %s",
                                                value->getCharPtr());
    }
    unsigned long index = 0;
    if (findHeader(key, index)) {
        m_headerValues[index] = value;
        return;
    }
    // Room is made in both vectors before either insert, so that running out of memory cannot
    // leave them with different lengths.
    m_headerKeys.reserve(m_headerKeys.size() + 1);
    m_headerValues.reserve(m_headerValues.size() + 1);
    m_headerKeys.insert(m_headerKeys.begin() + long(index), key);
    m_headerValues.insert(m_headerValues.begin() + long(index), value);
}

CStringRef Mail::header(const CStringRef &key) const {
    if (textOf(key) == *keyTo.get()) {
        return to();
    }
    unsigned long index = 0;
    return findHeader(key, index) ? m_headerValues[index] : kEmptyHeader;
}

// Binary search, which relies on setHeader inserting each key at its place in CStringLess order.
// When the key is missing, index is the place where it has to be inserted, possibly one past the
// end.
bool Mail::findHeader(const CStringRef &key, unsigned long &index) const {
    const CString &name = textOf(key);
    const auto found = std::lower_bound(m_headerKeys.begin(), m_headerKeys.end(), key, CStringLess());
    index = static_cast<unsigned long>(found - m_headerKeys.begin());
    return found != m_headerKeys.end() && found->get()->compare(name) == 0;
}

// Commas and spaces both separate addresses, in runs of any length. For "a, b" the first address
// spans 0 to 1, the search skips to 3, and the second spans 3 to 4. A list of separators alone
// leaves no recipients.
void Mail::setTo(const CStringRef &list) {
    const std::string_view text = textOf(list).getCharPtr();
    std::vector<CStringRef> recipients;
    size_t at = 0;
    while ((at = text.find_first_not_of(", ", at)) != std::string_view::npos) {
        const size_t end = std::min(text.find_first_of(", ", at), text.size());
        addRecipient(recipients, internal::stringFromEightBitText(text.substr(at, end - at)));
        at = end;
    }
    // Swapped in only after every address has passed its check, so a refused one leaves the old
    // list in place.
    m_recipients.swap(recipients);
}

CStringRef Mail::to() const { return recipients(); }

CStringRef Mail::recipients() const {
    std::string joined;
    for (const CStringRef &recipient : m_recipients) {
        // joined is empty only before the first recipient, because addRecipient stores no empty
        // address.
        joined += (joined.empty() ? "" : ", ") + std::string(recipient->getCharPtr());
    }
    return CStringRef(new CString(joined.c_str(), kCFStringEncodingUTF8));
}

unsigned Mail::recipientCount() const { return static_cast<unsigned>(m_recipients.size()); }

CStringRef Mail::recipient(unsigned int i) const { return i < m_recipients.size() ? m_recipients[i] : kEmptyHeader; }

// Works on the list it is given, so that setTo can fill a new one. An empty address is dropped
// silently; one with CR or LF throws, as it would break the "To" line.
void Mail::addRecipient(std::vector<CStringRef> &list, const CStringRef &address) {
    const CString &text = textOf(address);
    if (holdsAny(text.getCharPtr(), "\r\n")) {
        internal::throwFailure<CParamException>(kinds::kParam, "mail address holds CR or LF: %s", text.getCharPtr());
    }
    if (text.getLength() != 0) {
        list.push_back(address);
    }
}

void Mail::setBody(const CStringRef &body) { m_body = body; }

bool Mail::setBody(std::istream &in) {
    std::stringbuf collected;
    // Reaching the end of the stream does not yet make it false; the next extraction fails and
    // ends the loop.
    while (in >> &collected) {
    }
    // The loop also ends when the stream fails before its end, and the old body then stays. An
    // empty stream counts as success and gives an empty body.
    if (!in.eof()) {
        return false;
    }
    m_body = textUpToNul(collected.str());
    return true;
}

// Writes "To" first, joined from the recipients and left out when there are none, then the other
// headers in key order. A null header value throws after the lines before it have been written.
void Mail::writeHeaders(std::ostream &out) const {
    if (!m_recipients.empty()) {
        out << keyTo->getCharPtr() << ": " << recipients()->getCharPtr() << '\n';
        out.flush();
    }
    for (size_t i = 0; i < m_headerKeys.size(); ++i) {
        out << m_headerKeys[i]->getCharPtr() << ": " << textOf(m_headerValues[i]).getCharPtr() << '\n';
        out.flush();
    }
}

int Mail::streamTo(SMTPClient::data_port &port) const {
    if (port.m_client == nullptr || port.m_msg == nullptr || port.m_msg->m_buffer == nullptr ||
        port.m_msg->m_size < 2) {
        internal::throwFailure<CParamException>(kinds::kParam, "data port without a client or a line buffer");
    }
    // The header text is complete and the body reference checked before the first line is sent, so
    // a null value or body throws without leaving half a message at the client. Later, the first
    // result from the client that is not 0 stops the sending and is returned.
    std::ostringstream headers;
    writeHeaders(headers);
    const char *body = textOf(m_body).getCharPtr();
    if (const int result = sendLines(headers.str(), true, port)) {
        return result;
    }
    // The length takes in the closing NUL, which sendLines drops from the last line.
    return sendLines(std::string_view(body, std::strlen(body) + 1), false, port);
}

CStringRef Mail::entityName() const { return kXMLMailTag; }

// Starts from an empty mail element and adds headers, recipients and body under the names the XML
// constructor reads. Recipients get elements of their own, since "To" is not among the header
// keys.
CStringRef Mail::toXMLString(bool withHeader) const {
    const CString &body = textOf(m_body);
    const CXMLServiceRef document(new CXMLService(withHeader ? CXMLService::AddHeaderIfMissing(kXMLMail) : kXMLMail));
    const CXMLServiceRef mail = document->getChildByName(entityName());
    for (size_t i = 0; i < m_headerKeys.size(); ++i) {
        mail->addChildWithAttributes(kXMLHeaderTag,
                                     {CXMLAttributePairRef(new CXMLAttributePair(kXMLKeyAttr, m_headerKeys[i])),
                                      CXMLAttributePairRef(new CXMLAttributePair(kXMLValueAttr, m_headerValues[i]))});
    }
    for (const CStringRef &recipient : m_recipients) {
        mail->addChildWithAttributes(kXMLRecipientTag,
                                     {CXMLAttributePairRef(new CXMLAttributePair(kXMLValueAttr, recipient))});
    }
    const char *text = body.getCharPtr();
    mail->addChildWithCDATA(kXMLBodyTag, CBufferRef(new CBuffer(text, int(std::strlen(text)), false)));
    return document->copyToCString();
}

void Mail::fromXMLString(const CStringRef &text) {
    const CXMLServiceRef document(new CXMLService(CXMLService::AddHeaderIfMissing(text)));
    // Read into a separate object first: if the text cannot be parsed or a header is refused, the
    // exception leaves this mail unchanged.
    CSharedObjectRef<Mail> read(new Mail(document));
    swap(*read);
}

// A data member added to the message must be swapped here too, or fromXMLString would lose its new
// value.
void Mail::swap(Mail &other) {
    m_headerKeys.swap(other.m_headerKeys);
    m_headerValues.swap(other.m_headerValues);
    m_recipients.swap(other.m_recipients);
    std::swap(m_body, other.m_body);
}

} // namespace tessik
