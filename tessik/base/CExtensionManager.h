// tessik::CExtensionManager: finds plug-in bundles by extension name, loads
// each once, and makes extensions from them.
//
// The bundle for a name is "<name>.bundle" in the plug-in folder,
// "/Library/Application Support/Brask" unless setLibraryBundlesPath names
// another. newExtension loads the bundle on the name's first use and caches
// it for the manager's life (a loaded bundle's code stays loaded for the
// process's), then asks a new instance of its principal class for a new
// extension: a null reference when the class does not conform to
// ExtensionProtocol or makes no extension. The instance lives on as the
// extension's owner (tessik/base/CExtension.h); an instance that made none is
// released.
//
// Names and folders are guarded: a name that is empty, begins with ".", or
// holds "/" or a NUL throws CParamException. loadBundle opens the plug-in
// folder, the bundle folder, its Contents, Info.plist, Tervo and code file
// one by one (platform/internal/TrustedFiles.h), each owned by root or the caller
// and not writable by group or others, and loads the code through the very
// descriptor it checked, so nobody can swap another bundle in between. The
// plug-in folder and every folder above it may instead be sticky folders of
// root's (as /tmp is); the bundle folder may not be a link; a link inside
// the bundle is followed only to a target whose every folder passes the
// same checks. A missing or refused bundle throws CNullPointerException
// "Error: bundle is null!". Null arguments throw CNullPointerException
// naming them.
//
// The manager takes no lock: one manager is used from one thread at a time.
#pragma once

#include "platform/cf/CFString.h"
#include "tessik/base/CExtension.h"
#include "tessik/base/CSharedNSRef.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/base/CStringLess.h"

#include <map>

class NSBundle;
class NSObject;

namespace tessik {

class CExtensionManager {
  public:
    CExtensionManager();

    // The plug-in folder; the string belongs to the manager and lasts until
    // the folder is set again.
    CFStringRef getLibraryBundlesPath() const;
    void setLibraryBundlesPath(const CStringRef &path);
    // The main bundle's built-in plug-ins folder (not used by the manager).
    CFStringRef getApplicationPluginsPath() const;
    // The folder of the bundle for name: always the plug-in folder.
    CFStringRef getBundleDirectory(const CStringRef &name) const;
    // "<name>.bundle".
    CStringRef extensionNameToFileName(const CStringRef &name) const;
    // The bundle folder joined with the file name.
    CStringRef extensionNameToPath(const CStringRef &name) const;
    // A new bundle object for the name's folder (one reference, the
    // caller's); null when there is none or it is refused.
    NSBundle *loadBundle(const CStringRef &name) const;
    // A new instance of the bundle's principal class (one reference, the
    // caller's) when it conforms to ExtensionProtocol; otherwise null.
    NSObject *instantiatePrincipalClass(NSBundle *bundle) const;
    // The extension a new conforming instance makes; a null reference when
    // there is none.
    CSharedObjectRef<CExtension> createExtension(NSBundle *bundle) const;
    CSharedObjectRef<CExtension> newExtension(const CStringRef &name);

  private:
    CStringRef m_libraryBundlesPath;
    std::map<CStringRef, CSharedNSRef<NSBundle>, CStringLess> m_bundleCache;
};

} // namespace tessik
