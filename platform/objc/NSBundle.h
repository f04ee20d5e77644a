// The object framework's bundles.
//
// A bundle is a folder ("Name.bundle", "Name.app") holding Contents/Info.plist,
// a property list (platform/cf/CFPropertyList.h) whose top is a dictionary;
// its code, when it has any, is the shared object Contents/Tervo/<Name> (the
// folder's name without its extension). The code is opened on first use
// (principalClass) with dlopen(RTLD_NOW | RTLD_LOCAL) and stays loaded for the
// life of the process, whatever becomes of the bundle object: objects made by
// its classes may outlive it.
//
// The code exports its principal class with C linkage as a factory named
// "NSPrincipalClass" (NSObject *NSPrincipalClass(), returning a new instance,
// alloc and init, with one reference for the caller), and marks each protocol
// that class conforms to with an exported symbol named
// "NSPrincipalClassConformsTo<Protocol>".
//
// One bundle object is used from one thread at a time.
#pragma once

#include "platform/objc/NSObject.h"

#include <memory>
#include <string>

class NSString;

// A bundle's principal class: it makes instances and knows the protocols it
// conforms to.
class NSBundleClass {
  public:
    using Factory = NSObject *(*)();

    NSBundleClass(void *code, Factory factory) : m_code(code), m_factory(factory) {}

    // A new instance (alloc and init): one reference, the caller's.
    NSObject *newInstance() const { return m_factory(); }
    bool conformsToProtocol(const char *protocol) const;

  private:
    void *m_code;
    Factory m_factory;
};

class NSBundle : public NSObject {
  public:
    // A new bundle object that is not yet a bundle (one reference, the caller's).
    static NSBundle *alloc();
    // This object as the bundle in the folder at path; when path is no
    // bundle folder, the object is released and the result is null.
    NSBundle *initWithPath(const NSString *path);
    // The same, with the code read from the open file codeDescriptor (through
    // /proc/self/fd) instead of by its path, so that a caller that checked
    // the file loads exactly what it checked. The bundle takes the descriptor
    // over: closed with the bundle unless the code loaded, when it stays open
    // with the code for the life of the process (the loader knows the code
    // by that descriptor's name); -1: the bundle has no code.
    NSBundle *initWithPath(const NSString *path, int codeDescriptor);
    // The bundle of the running executable: the "Name.app" folder when the
    // executable lies in its Contents/Tervo, else the executable's folder.
    // Never destroyed.
    static NSBundle *mainBundle();

    // Both strings belong to the bundle.
    const NSString *bundlePath() const { return m_path; }
    // <bundle>/Contents/PlugIns, whether it exists or not.
    const NSString *builtInPlugInsPath() const { return m_plugInsPath; }
    // Loads the code on first use; null when the bundle has no code that
    // loads or the code exports no principal class.
    const NSBundleClass *principalClass();

  protected:
    ~NSBundle() override;

  private:
    NSBundle() = default;
    void setPath(const std::string &path);

    NSString *m_path = nullptr;
    NSString *m_plugInsPath = nullptr;
    // Where the code is loaded from; empty for none.
    std::string m_codePath;
    int m_codeDescriptor = -1;
    bool m_codeLoaded = false;
    std::unique_ptr<NSBundleClass> m_principalClass;
};
