/*
 * Turns an extension name into a live extension in stages: the name is checked and joined with the
 * plug-in folder, the bundle there is opened and loaded, its principal class is instantiated, and
 * that instance is asked for an extension. newExtension runs the whole chain and is the one method
 * that touches the bundle cache. The raw pointers that loadBundle and instantiatePrincipalClass
 * return carry a reference, which ReleaseOnExit gives back once the next holder has had the chance
 * to take its own.
 */
#include "tessik/base/CExtensionManager.h"

#include "platform/internal/TrustedFiles.h"
#include "platform/objc/NSBundle.h"
#include "platform/objc/NSString.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/ExtensionProtocol.h"
#include "tessik/base/Guards.h"

namespace tessik {

namespace {

constexpr char kDefaultLibraryBundlesPath[] = "/Library/Application Support/Brask";
constexpr char kBundleSuffix[] = ".bundle";
constexpr char kExtensionProtocol[] = "ExtensionProtocol";

// A name names a file in the plug-in folder and nothing else.
void checkExtensionName(const CString &name) {
    const int length = name.getLength();
    // The length test comes first so that name[0] is not read from an empty name, and the loop
    // ends at the first bad character. "a/b" fails at index 1 and ".." at its leading dot, while
    // "a.b" passes.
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

// Gives back one reference on every way out of a scope, an exception included. The object must not
// be null, as the destructor calls it without a test.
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
    // A copy, so later changes to the caller's string do not move the folder. Bundles already
    // cached stay in use, because newExtension looks them up by name alone.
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
    // Adds a separator only where the folder lacks one: "/a" and "/a/" both give "/a/Tool.bundle"
    // for the name "Tool".
    if (!path->endsWith(*CSTR("/").get())) {
        path->append("/", kCFStringEncodingUTF8);
    }
    path->append(*fileName.get());
    return path;
}

NSBundle *CExtensionManager::loadBundle(const CStringRef &name) const {
    throwIfNull(this, "this");
    // Built before anything is opened, so a name that fails the check throws here and never
    // reaches the file system.
    const CStringRef path = extensionNameToPath(name);
    int code = -1;
    // Checked with every folder on its way and with the bundle's property
    // list, on the descriptor that is then loaded.
    if (!platform::openTrustedBundleCode(CString(getBundleDirectory(name)).getUTF8Ptr(),
                                         extensionNameToFileName(name)->getUTF8Ptr(), name->getUTF8Ptr(), true, code)) {
        return nullptr;
    }
    return NSBundle::alloc()->initWithPath(path->getStringRef(), code);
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
    // The cast cannot yield null: instantiatePrincipalClass returned the instance only after the
    // same cast had succeeded.
    return CSharedObjectRef<CExtension>(dynamic_cast<ExtensionProtocol *>(instance)->newExtension());
}

CSharedObjectRef<CExtension> CExtensionManager::newExtension(const CStringRef &name) {
    throwIfNull(this, "this");
    throwIfNull(name.get(), "name");
    auto cached = m_bundleCache.find(name);
    if (cached == m_bundleCache.end()) {
        NSBundle *bundle = loadBundle(name);
        // Thrown before the cache is touched, so a failed load leaves no entry and the next call
        // for the name tries again.
        throwIfNull(bundle, "bundle");
        // The cache keeps the only reference, under a copy of the name that
        // the caller cannot change.
        const ReleaseOnExit loaded{bundle};
        cached = m_bundleCache.emplace(CStringRef(new CString(*name.get())), CSharedNSRef<NSBundle>(bundle)).first;
    }
    return createExtension(cached->second.get());
}

} // namespace tessik
