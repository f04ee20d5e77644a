// NSUIExtension: the object-framework base of a plug-in with a user
// interface. Its own methods do nothing: installIntoView answers false, view
// answers null, start and stop return at once. Plug-ins override them; the
// framework reaches them through tessik::CUIExtension.
#pragma once

#include "tessik/base/NSExtension.h"

class NSView;

class NSUIExtension : public NSExtension {
  public:
    virtual bool installIntoView(NSView *view);
    virtual NSView *view();
    virtual void start();
    virtual void stop();

  protected:
    ~NSUIExtension() override;

    // For plug-ins; the base methods leave it alone.
    NSView *m_superview = nullptr;
};
