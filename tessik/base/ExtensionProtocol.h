// ExtensionProtocol: what the principal class of a plug-in bundle offers the
// framework. A bundle's class conforms to it when it implements this
// interface and its code marks the conformance (platform/objc/NSBundle.h).
#pragma once

namespace tessik {
class CExtension;
}

class ExtensionProtocol {
  public:
    // A new extension (reference count 0) for the caller to take into a
    // reference, or null.
    virtual tessik::CExtension *newExtension() = 0;

  protected:
    ~ExtensionProtocol() = default;
};
