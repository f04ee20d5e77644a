/*
 * Uploads one source to an FTP server on worker threads and reports its progress. initiateUpload
 * builds an escaped URL, opens both streams, ends any earlier copy and only then starts and stores
 * the new one. sessionStatus polls the copier's byte count and, at the full size, goes through
 * confirmUpload, whose outcome stays in m_confirmed or m_closeFailure. A null m_copier marks the
 * state without an upload, to which terminate returns.
 */
#include "tessik/networking/CNetrovaFTPClient.h"

#include "platform/cf/CFFTPStream.h"
#include "platform/cf/CFNumber.h"
#include "platform/internal/ScopedRef.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/io/CIOStreamMode.h"

#include <cstring>

using platform::ScopedRef;
using tessik::CString;
using tessik::CStringRef;

namespace {

constexpr int kBufferSize = 10240;
constexpr int32_t kBufferCount = 2;
constexpr int kReadMode = 1;
constexpr int kSourceProtection = 0777;

// What stays unescaped besides letters, digits and - . _ ~, which URL
// escaping never touches: nothing in a user name or password, '/' in a path.
constexpr const char *kReservedForNames = "!*'();/?:@&=+$,%#";
// A '?' or '#' in a file name would otherwise begin a query or fragment: "/a?b" becomes "/a%3Fb".
constexpr const char *kReservedForPaths = "!*'();?:@&=+$,%#";

CStringRef escaped(const CStringRef &text, const char *alsoEscape) {
    const ScopedRef<CFStringRef> set(
        alsoEscape != nullptr ? CFStringCreateWithCString(nullptr, alsoEscape, kCFStringEncodingUTF8) : nullptr);
    return CString::escapeString(*text, nullptr, set.get(), kCFStringEncodingUTF8);
}

// The host as it stands in a URL: an IPv6 address in brackets.
CStringRef hostText(const CStringRef &host) {
    // No extra set is passed, so the colons of an IPv6 address survive for the test below: "::1"
    // becomes "[::1]".
    const CStringRef text = escaped(host, nullptr);
    return std::strchr(text->getCharPtr(), ':') != nullptr ? CString::sprintf("[%@]", text->getStringRef()) : text;
}

// "host[:port]path", what follows the user information.
CStringRef locationText(const CStringRef &host, int32_t port, const CStringRef &path) {
    // A negative port means none was given. Host "h", port 2121 and path "/a" give "h:2121/a";
    // port -1 gives "h/a".
    return port >= 0 ? CString::sprintf("%@:%d%@", host->getStringRef(), int(port), path->getStringRef())
                     : CString::sprintf("%@%@", host->getStringRef(), path->getStringRef());
}

// The platform URL of the text's UTF-8 bytes, all of them; null when they
// make no URL.
CFURLRef _ConvertUTF8StringToCFFTPHappyURL(const CString &text) {
    const char *bytes = text.getUTF8Ptr();
    if (bytes == nullptr) {
        return nullptr;
    }
    return CFURLCreateAbsoluteURLWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes), CFIndex(std::strlen(bytes)),
                                           kCFStringEncodingUTF8, nullptr, true);
}

tessik::CIOStreamMode readMode() {
    tessik::CIOStreamMode mode;
    mode.SetOpenMode(kReadMode);
    mode.SetProtMode(kSourceProtection);
    return mode;
}

} // namespace

CNetrovaFTPClient::CNetrovaFTPClient(const CURLRef &destination) : CFTPClient(destination) {}

// An exception leaving a destructor would end the program, so a failure of terminate is reported
// and dropped.
CNetrovaFTPClient::~CNetrovaFTPClient() {
    try {
        terminate();
    } catch (const tessik::CException &e) {
        tessik::internal::reportSwallowedException("~CNetrovaFTPClient", e);
    }
}

void CNetrovaFTPClient::initiateUpload(const CURLRef &source) {
    tessik::throwIfNull(this, "this");
    tessik::throwIfNull(source.get(), "source");
    // Each part is chosen by itself, so a user name from setUser can go with a password from the
    // URL. Only null falls back; an empty string counts as given.
    const CStringRef user = !m_user.isNull() ? m_user : m_destination->getUsername();
    const CStringRef password = !m_password.isNull() ? m_password : m_destination->getPassword();
    const CStringRef host = m_destination->getHostName();
    for (const CStringRef &part : {user, password, host}) {
        tessik::throwIfNull(part.get(), "this");
    }
    const CStringRef location =
        locationText(hostText(host), m_destination->getPortNumber(),
                     escaped(m_destination->getFileSystemPath(CURL::kPOSIXPathStyle), kReservedForPaths));
    // Escaping keeps a separator inside a name from being read as one of these: user "a@b" and
    // password "p:1" give "a%40b:p%3A1@" before the host.
    const CStringRef text =
        CString::sprintf("ftp://%@:%@@%@", escaped(user, kReservedForNames)->getStringRef(),
                         escaped(password, kReservedForNames)->getStringRef(), location->getStringRef());
    const CStringRef shown = CString::sprintf("ftp://%@", location->getStringRef());

    const ScopedRef<CFURLRef> url(_ConvertUTF8StringToCFFTPHappyURL(*text));
    if (url.get() == nullptr) {
        tessik::internal::throwFailure<tessik::CParamException>(
            tessik::kinds::kParam, "Failed to create FTP URL From: %s", shown->getCharPtr());
    }
    ScopedRef<CFWriteStreamRef> stream(CFWriteStreamCreateWithFTPURL(kCFAllocatorDefault, url.get()));
    if (stream.get() == nullptr) {
        tessik::internal::throwFailure<tessik::CParamException>(
            tessik::kinds::kParam, "Failed to create Write stream: %s", shown->getCharPtr());
    }
    CFWriteStreamSetProperty(stream.get(), kFTPStreamPropertyLegacyBehaviour, kCFBooleanTrue);
    const tessik::CInputOutputStreamRef input = tessik::CInputOutputStream::NewInputOutput(source, readMode(), false);
    const tessik::CSharedObjectRef<CFStreamInputOutputStream> output = new CFStreamInputOutputStream(stream.release());
    const tessik::CSharedObjectRef<tessik::CBufferedDataCopy> copier =
        tessik::CBufferedDataCopy::NewBufferedDataCopy(kBufferSize, kBufferCount);
    const long long total = input->streamSize();
    // The earlier upload is stopped only once the new streams and copier exist, so a source that
    // cannot be opened leaves it running. The members are set after initiateCopy: if that throws,
    // no upload is held and sessionStatus answers -1.0.
    terminate();
    copier->initiateCopy(input, output, total, 0);
    m_copier = copier;
    m_destinationStream = output;
    m_total = total;
}

void CNetrovaFTPClient::terminate() {
    tessik::throwIfNull(this, "this");
    if (m_copier.isNull()) {
        return;
    }
    // kill comes first, so the workers are already told to stop when shutdown wakes one waiting on
    // the FTP stream.
    m_copier->kill();
    m_destinationStream->shutdown();
    m_copier = nullptr;
    m_destinationStream = nullptr;
    m_total = -1;
    m_closeFailure.reset();
    m_confirmed = false;
}

double CNetrovaFTPClient::sessionStatus() {
    tessik::throwIfNull(this, "this");
    if (m_copier.isNull()) {
        return -1.0;
    }
    if (m_closeFailure) {
        m_closeFailure->Throw();
    }
    if (!m_confirmed) {
        // 5120 of 20480 bytes give 25.0. A total of 0 fails the comparison, so nothing is divided
        // by zero and the close follows at once.
        const long long completed = m_copier->bytesCompleted();
        if (completed < m_total) {
            return double(completed) / double(m_total) * 100.0;
        }
        confirmUpload();
    }
    return 100.0;
}

void CNetrovaFTPClient::confirmUpload() {
    // The byte count can reach the total before the writer has left the stream, so the close must
    // wait. Only a failure of close is stored, not one of this wait.
    m_copier->waitUntilDone();
    try {
        m_destinationStream->close();
    } catch (const tessik::CException &failure) {
        m_closeFailure = failure;
        throw;
    }
    m_confirmed = true;
}
