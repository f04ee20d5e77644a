// tessik::CUIExtension: the extension of a plug-in with a user interface. Each
// operation forwards to its owner (NSUIExtension) and gives back its answer.
// A null owner throws CNullPointerException "Error: m_owner is null!".
#pragma once

#include "tessik/base/CExtension.h"

class NSUIExtension;
class NSView;

namespace tessik {

class CUIExtension : public CExtension {
  public:
    explicit CUIExtension(NSUIExtension *owner);
    ~CUIExtension() override;

    bool installIntoView(NSView *view);
    NSView *view();
    void start();
    void stop();

  private:
    NSUIExtension *owner();
};

} // namespace tessik
