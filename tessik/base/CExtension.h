// tessik::CExtension: the framework's side of a plug-in extension, made by the
// plug-in's principal-class instance (NSExtension), its owner.
//
// An extension keeps its owner alive: it holds one reference to it from
// construction to destruction, so the owner lives exactly as long as the
// extensions that point to it (a null owner is allowed). Extensions are
// shared objects held through CSharedObjectRef<CExtension>.
#pragma once

#include "tessik/base/CSharedObject.h"

class NSExtension;

namespace tessik {

class CExtension : public CSharedObject {
  public:
    explicit CExtension(NSExtension *owner);
    ~CExtension() override;

  protected:
    NSExtension *m_owner;
};

} // namespace tessik
