#include "tessik/base/CExtensionManager.h"

#include "platform/objc/NSBundle.h"
#include "platform/objc/NSString.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/ExtensionProtocol.h"
#include "tessik/base/Guards.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace tessik {

namespace {

constexpr char kDefaultLibraryBundlesPath[] = "/Library/Application Support/Brask";
constexpr char kBundleSuffix[] = ".bundle";
constexpr char kExtensionProtocol[] = "ExtensionProtocol";
// Open descriptors nftw may use while walking a bundle.
constexpr int kWalkDescriptors = 16;

// A name names a file in the plug-in folder and nothing else.
void checkExtensionName(const CString &name) {
    const int length = name.getLength();
    bool plain = length > 0 && name[0] != '.';
    for (int i = 0; plain && i < length; ++i) {
        plain = name[i] != '/' && name[i] != 0;
    }
    if (!plain) {
        CParamException(CException::kParamError,
                        "extension name \"%s\" is not a plain file name (empty, leading '.', '/' or NUL)",
                        name.getCharPtr())
            .Throw();
    }
}

int refuseForeignEntry(const char *, const struct stat *status, int type, FTW *) {
    if (type == FTW_NS || type == FTW_DNR) {
        return 1;
    }
    const bool ownedByUs = status->st_uid == 0 || status->st_uid == geteuid();
    const bool writableByOthers = (status->st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return ownedByUs && !writableByOthers ? 0 : 1;
}

// True when nobody but root and the caller can change what the bundle holds.
bool isTrustedBundle(const char *path) { return nftw(path, refuseForeignEntry, kWalkDescriptors, 0) == 0; }

struct ReleaseOnExit {
    NSObject *object;
    ~ReleaseOnExit() { object->release(); }
};

} // namespace

CExtensionManager::CExtensionManager() : m_libraryBundlesPath(CSTR(kDefaultLibraryBundlesPath)) {}

CFStringRef CExtensionManager::getLibraryBundlesPath() const {
    throwIfNull(this, "this");
    return m_libraryBundlesPath->getStringRef();
}

void CExtensionManager::setLibraryBundlesPath(const CStringRef &path) {
    throwIfNull(this, "this");
    throwIfNull(path.get(), "path");
    m_libraryBundlesPath = new CString(*path.get());
}

CFStringRef CExtensionManager::getApplicationPluginsPath() const {
    throwIfNull(this, "this");
    return NSBundle::mainBundle()->builtInPlugInsPath();
}

CFStringRef CExtensionManager::getBundleDirectory(const CStringRef &) const { return getLibraryBundlesPath(); }

CStringRef CExtensionManager::extensionNameToFileName(const CStringRef &name) const {
    throwIfNull(this, "this");
    throwIfNull(name.get(), "name");
    checkExtensionName(*name.get());
    CStringRef fileName(new CString(*name.get()));
    fileName->append(kBundleSuffix, kCFStringEncodingUTF8);
    return fileName;
}

CStringRef CExtensionManager::extensionNameToPath(const CStringRef &name) const {
    throwIfNull(this, "this");
    const CStringRef fileName = extensionNameToFileName(name);
    CStringRef path(new CString(getBundleDirectory(name)));
    if (!path->endsWith(*CSTR("/").get())) {
        path->append("/", kCFStringEncodingUTF8);
    }
    path->append(*fileName.get());
    return path;
}

NSBundle *CExtensionManager::loadBundle(const CStringRef &name) const {
    throwIfNull(this, "this");
    const CStringRef path = extensionNameToPath(name);
    if (!isTrustedBundle(path->getUTF8Ptr())) {
        return nullptr;
    }
    return NSBundle::alloc()->initWithPath(path->getStringRef());
}

NSObject *CExtensionManager::instantiatePrincipalClass(NSBundle *bundle) const {
    throwIfNull(this, "this");
    throwIfNull(bundle, "bundle");
    const NSBundleClass *principalClass = bundle->principalClass();
    if (principalClass == nullptr) {
        return nullptr;
    }
    NSObject *instance = principalClass->newInstance();
    if (instance == nullptr) {
        return nullptr;
    }
    // The code's mark and the interface itself: without it nothing can be asked.
    if (principalClass->conformsToProtocol(kExtensionProtocol) && dynamic_cast<ExtensionProtocol *>(instance)) {
        return instance;
    }
    instance->release();
    return nullptr;
}

CSharedObjectRef<CExtension> CExtensionManager::createExtension(NSBundle *bundle) const {
    throwIfNull(this, "this");
    NSObject *instance = instantiatePrincipalClass(bundle);
    if (instance == nullptr) {
        return nullptr;
    }
    // The extension holds its own reference to the instance, its owner.
    const ReleaseOnExit creation{instance};
    return CSharedObjectRef<CExtension>(dynamic_cast<ExtensionProtocol *>(instance)->newExtension());
}

CSharedObjectRef<CExtension> CExtensionManager::newExtension(const CStringRef &name) {
    throwIfNull(this, "this");
    throwIfNull(name.get(), "name");
    auto cached = m_bundleCache.find(name);
    if (cached == m_bundleCache.end()) {
        NSBundle *bundle = loadBundle(name);
        throwIfNull(bundle, "bundle");
        // The cache keeps the only reference, under a copy of the name that
        // the caller cannot change.
        const ReleaseOnExit loaded{bundle};
        cached = m_bundleCache.emplace(CStringRef(new CString(*name.get())), CSharedNSRef<NSBundle>(bundle)).first;
    }
    return createExtension(cached->second.get());
}

} // namespace tessik
