// tessik::CComponentInstance: a shared object that owns one open movie-toolkit
// component instance and closes it when its last reference goes.
//
// Made empty (no instance, for its creator to fill with
// setComponentInstance) or for a component type and subtype, when it opens
// the default component of that kind; when none is registered (or it refuses
// to open) the constructor throws CNullPointerException "Error: m_ci is null!".
// Held through CSharedObjectRef<CComponentInstance>; not copyable.
#pragma once

#include "platform/movies/Components.h"
#include "tessik/base/CSharedObject.h"

namespace tessik {

class CComponentInstance : public CSharedObject {
  public:
    CComponentInstance() = default;
    CComponentInstance(OSType componentType, OSType componentSubType);
    CComponentInstance(const CComponentInstance &) = delete;
    CComponentInstance &operator=(const CComponentInstance &) = delete;
    ~CComponentInstance() override;

    // The held instance; null while empty.
    ComponentInstance getComponentInstance() const;
    // Takes ownership of ci (null empties the object) and closes the
    // instance held until now, if it is another one.
    void setComponentInstance(ComponentInstance ci);

  private:
    ComponentInstance m_ci = nullptr;
};

} // namespace tessik
