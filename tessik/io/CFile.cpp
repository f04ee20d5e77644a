/*
 * Converts between a file's URL and the bytes of an alias record. An object starts with one of the
 * two: createRemoteData needs the URL and makeLocalURL needs the bytes. A successful makeLocalURL
 * fills in the URL, after which createRemoteData works on that object too. Toolbox handles and
 * Core Foundation objects are held by scope guards, so they are released on early returns and
 * exceptions.
 */
#include "tessik/io/CFile.h"

#include "platform/cf/CFURLObject.h"
#include "platform/internal/ScopedRef.h"
#include "platform/toolbox/Aliases.h"
#include "platform/toolbox/CatalogInfo.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/Guards.h"
#include "tessik/url/CURL.h"

#include <cstring>

namespace tessik {

namespace {

using platform::ScopedRef;

// Disposes of an alias record when the scope ends.
class CAliasHolder {
  public:
    // Takes ownership of the handle, which may be null.
    explicit CAliasHolder(AliasHandle alias) : m_alias(alias) {}
    // Two holders of one handle would dispose of it twice.
    CAliasHolder(const CAliasHolder &) = delete;
    CAliasHolder &operator=(const CAliasHolder &) = delete;
    ~CAliasHolder() {
        if (m_alias != nullptr) {
            DisposeHandle(reinterpret_cast<Handle>(m_alias));
        }
    }
    AliasHandle get() const { return m_alias; }

  private:
    AliasHandle m_alias;
};

// The URL as messages show it: with a password masked.
CStringRef shownText(CFURLRef url) {
    const CURLRef shown(new CURL(url));
    return shown->getString(true);
}

bool sameDate(const UTCDateTime &a, const UTCDateTime &b) {
    return a.highSeconds == b.highSeconds && a.lowSeconds == b.lowSeconds && a.fraction == b.fraction;
}

// Whether the file found is the one the record remembers.
bool isRecordedFile(const FSRef &found, const FSAliasInfo &recorded) {
    // Asks only for the two fields compared below. If they cannot be read, the file counts as a
    // different one.
    FSCatalogInfo catalog{};
    if (FSGetCatalogInfo(&found, kFSCatInfoCreateDate | kFSCatInfoNodeID, &catalog, nullptr, nullptr, nullptr) !=
        noErr) {
        return false;
    }
    return catalog.nodeID == recorded.nodeID && sameDate(catalog.createDate, recorded.targetCreateDate);
}

} // namespace

CFile::CFile(const CStringRef &fileURL) : m_fileURL(fileURL), m_remoteData() { throwIfNull(fileURL.get(), "fileURL"); }

// The URL stays null until makeLocalURL succeeds.
CFile::CFile(const CBufferRef &remoteData) : m_fileURL(), m_remoteData(remoteData) {
    throwIfNull(remoteData.get(), "remoteData");
}

CFile::~CFile() = default;

CStringRef CFile::getFileURL() const {
    throwIfNull(this, "this");
    return m_fileURL;
}

CBufferRef CFile::createRemoteData() {
    throwIfNull(this, "this");
    throwIfNull(m_fileURL.get(), "m_fileURL");
    const ScopedRef<CFURLRef> url(CFURLCreateWithString(nullptr, m_fileURL->getStringRef(), nullptr));
    throwIfNull(url.get(), "urlRef");
    FSRef file{};
    if (!CFURLGetFSRef(url.get(), &file)) {
        CParamException(CException::kParamError, "couldn't make an FSRef for file = %s",
                        shownText(url.get())->getUTF8Ptr())
            .Throw();
    }
    AliasHandle made = nullptr;
    const OSErr status = FSNewAlias(nullptr, &file, &made);
    // Takes the handle before the status is looked at, so a record made alongside an error is
    // still disposed of when the exception leaves.
    const CAliasHolder alias(made);
    if (status != noErr) {
        CException e(CException::kParamError, status, "error: ");
        e.concatMessage("could not create new alias for file = %s (error = %d)", shownText(url.get())->getUTF8Ptr(),
                        int(status));
        e.Throw();
    }
    throwIfNull(alias.get(), "hAlias");
    // A handle points to a pointer, so one dereference gives the start of the record.
    const auto *bytes = reinterpret_cast<const char *>(*alias.get());
    // Bytes 0x01 and 0x2C give 1 * 256 + 44 = 300. The UInt8 casts keep a byte of 0x80 or more
    // from being read as negative where char is signed.
    const int length = int(UInt8(bytes[4])) << 8 | UInt8(bytes[5]);
    return CBufferRef(new CBuffer(bytes, length, true));
}

bool CFile::makeLocalURL(bool skipCheck) {
    throwIfNull(this, "this");
    throwIfNull(m_remoteData.get(), "m_remoteData");
    const int size = m_remoteData->getCapacity();
    const CAliasHolder alias(reinterpret_cast<AliasHandle>(NewHandle(size)));
    throwIfNull(alias.get(), "hAlias");
    if (size > 0) {
        std::memcpy(*alias.get(), m_remoteData->getBufferPtr(), size_t(size));
    }
    FSAliasInfo recorded{};
    FSAliasInfoBitmap asked = kFSAliasInfoTargetCreateDate | kFSAliasInfoIDs;
    // Reads the recorded identity before resolving, for the comparison below. With skipCheck set
    // the call is not made and recorded stays zeroed and unused.
    if (!skipCheck && FSCopyAliasInfo(alias.get(), nullptr, nullptr, nullptr, &asked, &recorded) != noErr) {
        return false;
    }
    FSRef found{};
    Boolean moved = false;
    // Trying the file ID before the path is what finds a renamed file. The other flag keeps
    // resolution from showing any dialog.
    if (FSResolveAliasWithMountFlags(nullptr, alias.get(), &found, &moved,
                                     kResolveAliasFileNoUI | kResolveAliasTryFileIDFirst) != noErr) {
        return false;
    }
    // Resolution may end at another file, for example one that now has the old name.
    if (!skipCheck && !isRecordedFile(found, recorded)) {
        return false;
    }
    const ScopedRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &found));
    throwIfNull(url.get(), "urlRef");
    // Owned by url, so it is not released here and must be used while url is in scope.
    const CFStringRef localURLString = CFURLGetString(url.get());
    throwIfNull(localURLString, "localURLString");
    // The only change to the object, made last: a false return or an exception before it leaves
    // the old URL in place.
    m_fileURL = new CString(localURLString);
    return true;
}

} // namespace tessik
