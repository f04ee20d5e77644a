// NSExtension: the object-framework base of a plug-in's principal class. Its
// newExtension makes nothing (null): plug-ins override it to return their
// tessik::CExtension, whose owner they are.
#pragma once

#include "platform/objc/NSObject.h"
#include "tessik/base/ExtensionProtocol.h"

class NSExtension : public NSObject, public ExtensionProtocol {
  public:
    tessik::CExtension *newExtension() override;

  protected:
    ~NSExtension() override;
};
