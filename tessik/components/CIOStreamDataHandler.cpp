/*
 * Serves movie data from streams opened on a URL that arrives as text in a handle. A handler is
 * first given its reference, then opened for reading, writing or both, with both sides sharing one
 * stream where possible; reads and writes finish before the request returns. A table shared by all
 * instances counts the opens of each URL and remembers whether the next append must first write a
 * movie-data header. Each object also lists the URLs it counted, because its own reference may
 * change while streams are open.
 */
#include "tessik/components/CIOStreamDataHandler.h"

#include "platform/cf/CFURLObject.h"
#include "platform/internal/ScopedRef.h"
#include "platform/toolbox/Microseconds.h"
#include "tessik/base/CBuffer.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CDataHandler;
using tessik::CException;
using tessik::CInputOutputStream;
using tessik::CInputOutputStreamRef;
using tessik::CIOStreamMode;
using tessik::CString;
using tessik::CStringRef;
using tessik::throwIfNull;

namespace {

constexpr int32_t kReadWrite = CIOStreamMode::kRead | CIOStreamMode::kWrite;
constexpr int32_t kCanUseFlags = kDataHCanRead | kDataHSpecialRead | kDataHCanWrite | kDataHSpecialWrite;
constexpr int32_t kScheduleAheadMilliseconds = 1000;
constexpr int32_t kTemporaryDataRefCapabilities = 3;
constexpr int32_t kMovieUsageWriteMovieData = 1;

// The text's C-string form: Mac Roman where the text can be so written,
// else UTF-8.
std::string cStringOf(const CString &text) {
    const CFStringRef string = text.getStringRef();
    const CFIndex maximum = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingMacRoman);
    if (maximum != kCFNotFound) {
        // One byte more than the maximum, for the NUL that CFStringGetCString writes. The maximum
        // may exceed the real length, so the string is cut at that NUL afterwards.
        std::string bytes(size_t(maximum) + 1, '\0');
        if (CFStringGetCString(string, bytes.data(), maximum + 1, kCFStringEncodingMacRoman)) {
            bytes.resize(std::strlen(bytes.c_str()));
            return bytes;
        }
    }
    return text.getUTF8Ptr();
}

// Makes handle hold the text and one NUL.
void fillReference(Handle handle, const std::string &text) {
    // The size includes the NUL: a text of 9 bytes makes a handle of 10. SetHandleSize returns
    // nothing, so MemError must be read straight after it, before another memory call replaces the
    // error.
    SetHandleSize(handle, Size(text.size() + 1));
    if (MemError() != noErr) {
        // Passing a literal null raises the same null-pointer error that a handle which could not
        // be made would raise.
        throwIfNull(nullptr, "m_handle");
    }
    // The handle is dereferenced only now, since resizing may have moved its block.
    std::memcpy(*handle, text.c_str(), text.size() + 1);
}

// The reference's text: its bytes up to the NUL (or its end) as Mac Roman.
CStringRef textOfReference(Handle dataRef) {
    throwIfNull(dataRef, "dataRef");
    const size_t size = size_t(GetHandleSize(dataRef));
    // strnlen stops at the handle's size, so a reference without a NUL is not read past its end.
    // The copy in bytes supplies the terminator that c_str needs.
    const std::string bytes(*dataRef, strnlen(*dataRef, size));
    return CStringRef(new CString(bytes.c_str(), kCFStringEncodingMacRoman));
}

// The URL of the text, through a platform URL; throws for text that is no URL.
CURLRef urlOfText(const CStringRef &text) {
    throwIfNull(text.get(), "m_url");
    const platform::ScopedRef<CFURLRef> url(CFURLCreateWithString(nullptr, text->getStringRef(), nullptr));
    return CURLRef(new CURL(url.get()));
}

// Wraps the caller's bytes, copying nothing.
CBufferRef wrapped(const void *bytes, int64_t size) {
    // The bytes stay the caller's and must remain valid for as long as the buffer is used.
    return CBufferRef(new CBuffer(static_cast<const char *>(bytes), int(size), false));
}

// Compares the text byte for byte, so two spellings of one location are two entries. The iterator
// is good only until the table grows or loses an entry.
std::vector<CIOStreamDataHandler::globalURLInfo>::iterator entryOf(const std::string &url) {
    auto &table = CIOStreamDataHandler::s_openDataRefs;
    return std::find_if(table.begin(), table.end(),
                        [&](const CIOStreamDataHandler::globalURLInfo &entry) { return entry.url == url; });
}

} // namespace

const OSType CDataHandler::sIOStreamDataHandlerType = 0x63696F73; // 'cios'

const ComponentDescription CIOStreamDataHandler::s_Desc = {CDataHandler::componentType, 0x63696F73 /* 'cios' */,
                                                           0x716F7276 /* 'qorv' */, 0, 0};
// Keep this below s_Desc, from which the factory is built: static objects of one source file are
// initialised in the order of their definitions.
CIOStreamDataHandler::CFactory CIOStreamDataHandler::s_factory(CIOStreamDataHandler::s_Desc);
int32_t CIOStreamDataHandler::sDidRegister = 0;
// Octal Unix permission bits: read and write for owner and group, read for others.
const int32_t CIOStreamDataHandler::s_permissions = 0664;
std::vector<CIOStreamDataHandler::globalURLInfo> CIOStreamDataHandler::s_openDataRefs;

void CDataHandler::RegisterIOStreamDataHandler() {
    if (CIOStreamDataHandler::sDidRegister == 0) {
        sRegister(&CIOStreamDataHandler::s_factory);
        // Set after sRegister, which throws on failure, so the flag never claims a registration
        // that did not happen.
        CIOStreamDataHandler::sDidRegister = 1;
    }
}

tessik::CSharedObjectRef<tessik::CHandle> CDataHandler::MakeIOStreamDataRef(const CURLRef &url) {
    throwIfNull(url.get(), "url");
    const std::string text = cStringOf(*url->getString(false));
    tessik::CSharedObjectRef<tessik::CHandle> reference(new tessik::CHandle(0));
    fillReference(reference->getHandle(), text);
    return reference;
}

tessik::CComponentObject *CIOStreamDataHandler::CFactory::makeInstance(ComponentInstance instance) {
    return new CIOStreamDataHandler(instance);
}

CIOStreamDataHandler::CIOStreamDataHandler(ComponentInstance self) : CDataHandler(self) {}

// Gives back the count of each side still open, so that the shared table does not keep the URL
// when no close request came.
CIOStreamDataHandler::~CIOStreamDataHandler() {
    if (m_writeStream.get() != nullptr) {
        countClose();
        m_writeStream = CInputOutputStreamRef();
    }
    if (m_readStream.get() != nullptr) {
        countClose();
        m_readStream = CInputOutputStreamRef();
    }
}

// The first open of a URL creates its entry with the header flag set, so the first append writes a
// movie-data header. Later opens only raise the count and leave the flag alone, so a header
// already written is not written again.
void CIOStreamDataHandler::s_openURL(const std::string &url) {
    auto entry = entryOf(url);
    if (entry != s_openDataRefs.end()) {
        ++entry->openCount;
    } else {
        s_openDataRefs.push_back(globalURLInfo{url, 1, 1});
    }
}

// The entry goes with its last close, and its header flag with it. After two opens, the first
// close leaves a count of 1 and the second reaches 0 and erases; the next open then starts with
// the flag set again. A URL not in the table is ignored.
void CIOStreamDataHandler::s_closeURL(const std::string &url) {
    auto entry = entryOf(url);
    if (entry != s_openDataRefs.end() && --entry->openCount <= 0) {
        s_openDataRefs.erase(entry);
    }
}

bool CIOStreamDataHandler::s_shouldWriteMData(const std::string &url) {
    auto entry = entryOf(url);
    return entry != s_openDataRefs.end() && entry->writeMovieData != 0;
}

void CIOStreamDataHandler::s_setWriteMDAT(const std::string &url, bool flag) {
    auto entry = entryOf(url);
    if (entry != s_openDataRefs.end()) {
        entry->writeMovieData = flag ? 1 : 0;
    }
}

// Returns the member itself, not a copy of the text, which useTemporaryDataRef relies on. Throws
// when no reference has been set.
const CStringRef &CIOStreamDataHandler::urlText() const {
    throwIfNull(m_url.get(), "m_url");
    return m_url;
}

// Makes a new stream at each call, from the text m_url has at that moment; sharing a stream is up
// to the callers.
CInputOutputStreamRef CIOStreamDataHandler::openStream(int openMode) const {
    const CStringRef &text = urlText();
    const platform::ScopedRef<CFURLRef> url(CFURLCreateWithString(nullptr, text->getStringRef(), nullptr));
    CIOStreamMode mode;
    mode.SetOpenMode(openMode);
    mode.SetProtMode(s_permissions);
    return CInputOutputStreamRef(CInputOutputStream::NewInputOutput(url.get(), mode));
}

// Remembers the text that was counted, because setDataRef, useTemporaryDataRef or renameFile may
// change m_url before the close, which must lower the same entry. s_openURL has to run before the
// move, which leaves url without its text.
void CIOStreamDataHandler::countOpen() {
    std::string url = cStringOf(*urlText());
    s_openURL(url);
    m_countedOpens.push_back(std::move(url));
}

// Closes the most recent counted open first: opened as A and then as B, the object gives back B,
// then A. With nothing counted it does nothing.
void CIOStreamDataHandler::countClose() {
    if (!m_countedOpens.empty()) {
        s_closeURL(m_countedOpens.back());
        m_countedOpens.pop_back();
    }
}

// Points into m_countedOpens, so it is valid only until the next countOpen or countClose.
const std::string *CIOStreamDataHandler::countedURL() const {
    return m_countedOpens.empty() ? nullptr : &m_countedOpens.back();
}

// This list is kept by hand, apart from the dispatch switch in CDataHandler, so an operation added
// there is not announced until it is added here too.
ComponentResult CIOStreamDataHandler::canDo(short selector) {
    switch (selector) {
    case kDataHPutDataSelect:
    case kDataHFlushDataSelect:
    case kDataHOpenForWriteSelect:
    case kDataHCloseForWriteSelect:
    case kDataHOpenForReadSelect:
    case kDataHCloseForReadSelect:
    case kDataHSetDataRefSelect:
    case kDataHGetDataRefSelect:
    case kDataHTaskSelect:
    case kDataHScheduleDataSelect:
    case kDataHFinishDataSelect:
    case kDataHGetFileSizeSelect:
    case kDataHCanUseDataRefSelect:
    case kDataHWriteSelect:
    case kDataHPreextendSelect:
    case kDataHSetFileSizeSelect:
    case kDataHCreateFileSelect:
    case kDataHGetPreferredBlockSizeSelect:
    case kDataHGetScheduleAheadTimeSelect:
    case kDataHScheduleData64Select:
    case kDataHWrite64Select:
    case kDataHGetFileSize64Select:
    case kDataHPreextend64Select:
    case kDataHSetFileSize64Select:
    case kDataHAppend64Select:
    case kDataHDeleteFileSelect:
    case kDataHSetMovieUsageFlagsSelect:
    case kDataHUseTemporaryDataRefSelect:
    case kDataHGetTemporaryDataRefCapabilitiesSelect:
    case kDataHRenameFileSelect:
        return 1;
    default:
        return 0;
    }
}

ComponentResult CIOStreamDataHandler::getInfoFlags(uint32_t *flags) {
    if (flags != nullptr) {
        *flags = 0;
    }
    return noErr;
}

// The reference is not examined: every one gets the same flags, and an unusable URL shows up only
// when a stream is opened.
ComponentResult CIOStreamDataHandler::canUseDataRef(Handle, int32_t *useFlags) {
    throwIfNull(useFlags, "useFlags");
    *useFlags = kCanUseFlags;
    return noErr;
}

// The new text is complete before it is assigned, so a null handle leaves the old reference in
// place. Streams already open are not touched and stay on the file they were opened for.
ComponentResult CIOStreamDataHandler::setDataRef(Handle dataRef) {
    m_url = textOfReference(dataRef);
    return noErr;
}

ComponentResult CIOStreamDataHandler::getDataRef(Handle *dataRef) {
    throwIfNull(dataRef, "dataRef");
    // No reference, or an empty one, is not an error: the caller gets a null handle and success,
    // and must test for it.
    if (m_url.get() == nullptr || m_url->getLength() == 0) {
        *dataRef = nullptr;
        return noErr;
    }
    // Owns the new handle until it is filled, so it is disposed of if fillReference throws;
    // release then passes it to the caller.
    std::unique_ptr<char *, void (*)(Handle)> handle(NewHandle(0), [](Handle h) { DisposeHandle(h); });
    throwIfNull(handle.get(), "m_handle");
    fillReference(handle.get(), cStringOf(*m_url));
    *dataRef = handle.release();
    return noErr;
}

ComponentResult CIOStreamDataHandler::compareDataRef(Handle dataRef, Boolean *equal) {
    throwIfNull(dataRef, "dataRef");
    throwIfNull(equal, "equal");
    // An empty handle stands for no reference and equals only a handler that has none set.
    // Otherwise both texts must exist and be equal.
    if (GetHandleSize(dataRef) == 0) {
        *equal = m_url.get() == nullptr;
    } else {
        *equal = m_url.get() != nullptr && textOfReference(dataRef)->equals(*m_url);
    }
    return noErr;
}

// Tries the existing file first, truncating it if asked, and creates one only when that open
// fails. The streams are temporaries, so the handler is not left open and still needs an open
// request.
ComponentResult CIOStreamDataHandler::createFile(uint32_t, Boolean deleteExisting) {
    try {
        openStream(deleteExisting != 0 ? kReadWrite | CIOStreamMode::kTruncate : kReadWrite);
    } catch (...) {
        openStream(kReadWrite | CIOStreamMode::kCreate);
    }
    return noErr;
}

ComponentResult CIOStreamDataHandler::openForWrite() {
    countOpen();
    // Shares the read stream when there is one. Both sides then have a single position, which is
    // why the reads and writes below set it first.
    m_writeStream = m_readStream.get() != nullptr ? m_readStream : openStream(kReadWrite);
    return noErr;
}

ComponentResult CIOStreamDataHandler::openForRead() {
    countOpen();
    if (m_readStream.get() != nullptr) {
        return noErr;
    }
    if (m_writeStream.get() != nullptr) {
        m_readStream = m_writeStream;
        return noErr;
    }
    try {
        // Read-write is tried first so that a later openForWrite can share the stream. Only a
        // refusal of write access (EACCES, or EROFS on a read-only volume) leads to a read-only
        // second try; any other failure, such as a missing file, goes to the caller.
        m_readStream = openStream(kReadWrite);
    } catch (const CException &) {
        // The stream's open failure is raised without system calls of its
        // own, so errno is still the open's.
        const int error = errno;
        if (error != EACCES && error != EROFS) {
            throw;
        }
        m_readStream = openStream(CIOStreamMode::kRead);
    }
    return noErr;
}

// Drops only this side's reference, so a stream shared with the read side stays open there.
ComponentResult CIOStreamDataHandler::closeForWrite() {
    countClose();
    m_writeStream = CInputOutputStreamRef();
    return noErr;
}

ComponentResult CIOStreamDataHandler::closeForRead() {
    countClose();
    m_readStream = CInputOutputStreamRef();
    return noErr;
}

ComponentResult CIOStreamDataHandler::writeData64(char *data, const wide *fileOffset, int32_t size,
                                                  DataHCompletionUPP completion, int32_t refCon) {
    throwIfNull(fileOffset, "fileOffset");
    const CBufferRef buffer = wrapped(data, size);
    throwIfNull(m_writeStream.get(), "m_writeStream");
    m_writeStream->setPosition(WideToSInt64(*fileOffset));
    m_writeStream->write(buffer, size);
    if (completion != nullptr) {
        // Called before this request returns, once the write is done; a write that throws skips
        // it.
        completion(data, refCon, noErr);
    }
    return noErr;
}

ComponentResult CIOStreamDataHandler::setFileSize64(wide *fileSize) {
    throwIfNull(fileSize, "fileSize");
    throwIfNull(m_writeStream.get(), "m_writeStream");
    m_writeStream->setStreamSize(WideToSInt64(*fileSize));
    return noErr;
}

ComponentResult CIOStreamDataHandler::getFileSize64(wide *fileSize) {
    throwIfNull(fileSize, "fileSize");
    // Either side can give the size, with the read stream preferred, so a handler opened only for
    // writing can answer too.
    const CInputOutputStreamRef &stream = m_readStream.get() != nullptr ? m_readStream : m_writeStream;
    throwIfNull(stream.get(), "m_writeStream");
    *fileSize = SInt64ToWide(stream->streamSize());
    return noErr;
}

// Writes at the end of the stream, preceded by a movie-data header when the URL's flag asks for
// one. On an empty file the header takes bytes 0 to 15 and the data starts at 16; on a file of 100
// bytes the data starts at 116. The offset handed back is that of the data, not of the header.
ComponentResult CIOStreamDataHandler::appendData64(void *data, wide *fileOffset, uint32_t size) {
    throwIfNull(fileOffset, "fileOffset");
    throwIfNull(m_writeStream.get(), "m_writeStream");
    const int64_t end = m_writeStream->streamSize();
    m_writeStream->setPosition(end);
    unsigned int headerSize = 0;
    const std::string *url = countedURL();
    // appendMDAT calls this method again to write its 16 bytes. m_writingHeader makes that inner
    // call skip this block; without it the two would call each other without end. It is cleared on
    // every way out, also when the append throws.
    if (!m_writingHeader && url != nullptr && s_shouldWriteMData(*url)) {
        const std::string counted = *url;
        m_writingHeader = true;
        ComponentResult result = noErr;
        try {
            result = appendMDAT(headerSize);
        } catch (...) {
            m_writingHeader = false;
            throw;
        }
        m_writingHeader = false;
        // The URL's flag is still set here, so the next append tries the header again.
        if (result != noErr) {
            return result;
        }
        // Cleared before the data is written, so a failing data write does not lead to a second
        // header.
        s_setWriteMDAT(counted, false);
    }
    // No new positioning is needed: the stream stands at the old end, or just after the header
    // that the inner call wrote.
    m_writeStream->write(wrapped(data, size), int(size));
    *fileOffset = SInt64ToWide(end + headerSize);
    return noErr;
}

ComponentResult CIOStreamDataHandler::getScheduleAheadTime(int32_t *milliseconds) {
    throwIfNull(milliseconds, "milliseconds");
    *milliseconds = kScheduleAheadMilliseconds;
    return noErr;
}

ComponentResult CIOStreamDataHandler::scheduleData64(char *placeToPut, const wide *fileOffset, int32_t dataSize,
                                                     int32_t refCon, DataHScheduleRecord *,
                                                     DataHCompletionUPP completion) {
    throwIfNull(fileOffset, "fileOffset");
    if (m_readStream.get() == nullptr) {
        // Reading without an earlier open request opens the stream here and counts it like any
        // other open.
        openForRead();
    }
    const int64_t offset = WideToSInt64(*fileOffset);
    m_readStream->setPosition(offset);
    // One read may deliver less than was asked, so the loop goes on where the last one stopped:
    // for 1000 bytes, a read of 600 is followed by a request for the other 400. A read of 0 or
    // less ends it.
    for (int32_t done = 0; done < dataSize;) {
        CBufferRef buffer = wrapped(placeToPut + done, dataSize - done);
        const int got = m_readStream->read(buffer);
        if (got <= 0) {
            break;
        }
        done += got;
    }
    if (completion != nullptr) {
        // Runs before scheduleData64 returns, so the caller must be ready for the callback while
        // still inside its own request.
        completion(placeToPut, refCon, noErr);
    }
    if (m_writeStream.get() != nullptr) {
        // Leaves the write position just past the requested range: offset 4096 and size 512 give
        // 4608.
        m_writeStream->setPosition(offset + dataSize);
    }
    return noErr;
}

ComponentResult CIOStreamDataHandler::deleteFile() {
    // With no stream open the file is deleted by its URL. Otherwise the open streams delete what
    // they hold and are released, so writing needs a new open request.
    if (m_readStream.get() == nullptr && m_writeStream.get() == nullptr) {
        try {
            CInputOutputStream::DeleteStream(urlOfText(m_url));
        } catch (const CException &) {
            // Deleting what no stream holds never fails.
        }
        return noErr;
    }
    if (m_readStream.get() != nullptr) {
        m_readStream->deleteStream();
        m_readStream = CInputOutputStreamRef();
    }
    if (m_writeStream.get() != nullptr) {
        m_writeStream->deleteStream();
        m_writeStream = CInputOutputStreamRef();
    }
    return noErr;
}

ComponentResult CIOStreamDataHandler::useTemporaryDataRef(int32_t) {
    const CStringRef &text = urlText();
    const CStringRef suffix(CString::sprintf("TEMPdataRef%d", static_cast<int>(TickCount())));
    text->append(*suffix);
    return noErr;
}

ComponentResult CIOStreamDataHandler::getTemporaryDataRefCapabilities(int32_t *capabilities) {
    throwIfNull(capabilities, "capabilities");
    *capabilities = kTemporaryDataRefCapabilities;
    return noErr;
}

// Reads the new name first, so a null handle fails before the file is touched, and takes over the
// new reference last, so a rename that throws leaves the old one in force.
ComponentResult CIOStreamDataHandler::renameFile(Handle newDataRef) {
    const CStringRef newText = textOfReference(newDataRef);
    CIOStreamMode mode;
    mode.SetOpenMode(CIOStreamMode::kWrite);
    mode.SetProtMode(s_permissions);
    const CInputOutputStreamRef stream(CInputOutputStream::NewInputOutput(CURLRef(new CURL(urlText())), mode, true));
    stream->renameStream(CURLRef(new CURL(newText)));
    return setDataRef(newDataRef);
}

ComponentResult CIOStreamDataHandler::setMovieUsageFlags(int32_t flags) {
    const std::string *url = countedURL();
    // Asks for a header before the next append to the counted URL. Without a counted open nothing
    // changes, and a clear bit does not withdraw an earlier request; both still answer success.
    if ((flags & kMovieUsageWriteMovieData) != 0 && url != nullptr) {
        s_setWriteMDAT(*url, true);
    }
    return noErr;
}
