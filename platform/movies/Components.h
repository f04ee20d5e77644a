// The movie toolkit's component manager: a process-wide registry of
// components and the instances opened from them.
//
// A component is an entry routine that answers requests by selector.
// RegisterComponent adds one; searches look at the newest registration
// first. OpenDefaultComponent makes an instance of the newest component of
// exactly the given type and subtype and sends it the open request
// (kComponentOpenSelect, the instance as the one parameter); it answers null
// when no such component is registered or when the open request answers
// anything but noErr (the instance is then closed again). CloseComponent
// sends the close request (kComponentCloseSelect, the instance as the one
// parameter) and ends the instance whatever the component answers; it
// answers the component's result, or badComponentInstance for an instance
// that is not open. Every request reaches the entry routine with the
// instance's storage (null until SetComponentInstanceStorage sets it, the
// open request included). Routine descriptors and requests sent by selector
// are in ComponentCalls.h.
//
// Components and instances are opaque values that are never reused in a
// process: a stale or made-up one is refused, never followed. Every call is
// thread-safe; entry routines run without the registry's lock, so a
// component may open or close other components from its own routine.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/MacMemory.h"

#include <cstdint>

struct ComponentRecord;
typedef ComponentRecord *Component;
struct ComponentInstanceRecord;
typedef ComponentInstanceRecord *ComponentInstance;
typedef SInt32 ComponentResult;

struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

// One request: its selector in `what`, then its parameters, each a
// pointer-wide slot.
struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    intptr_t params[1];
};

typedef ComponentResult (*ComponentRoutineProcPtr)(ComponentParameters *params, Handle storage);
typedef ComponentRoutineProcPtr ComponentRoutineUPP;

enum : SInt16 {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
};

enum : ComponentResult {
    badComponentInstance = static_cast<ComponentResult>(0x80008001),
    invalidComponentID = -3000,
    validInstancesExist = -3001,
};

// Registers entryPoint for the description's type, subtype and manufacturer;
// null for a null description or entry point. Every registration is seen by
// the whole process whatever `global` says. A name (a length-prefixed string)
// is kept; information and icon are not.
Component RegisterComponent(const ComponentDescription *description, ComponentRoutineUPP entryPoint, SInt16 global,
                            Handle componentName, Handle componentInfo, Handle componentIcon);
// Removes a registration: noErr, invalidComponentID for an unknown component,
// validInstancesExist while an instance of it is open.
OSErr UnregisterComponent(Component component);

ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType);
// Opens an instance of the registered component, as OpenDefaultComponent
// does; null for a component that is not registered.
ComponentInstance OpenComponent(Component component);
// The next registration after previous (null: the newest) that the
// description matches: type, subtype and manufacturer equal where they are
// not 0, and the flags equal under the mask. Null when there is none (or
// previous is not registered).
Component FindNextComponent(Component previous, const ComponentDescription *looking);
ComponentResult CloseComponent(ComponentInstance instance);

// The registration of a component, or of an open instance's component: the
// description, and the name in componentName (empty when it has none;
// componentInfo and componentIcon are emptied). invalidComponentID for
// anything else; null handles are left alone.
OSErr GetComponentInfo(Component component, ComponentDescription *description, Handle componentName,
                       Handle componentInfo, Handle componentIcon);
// The storage handed to the instance's entry routine with each request;
// nothing is stored for, and null is read from, an instance that is not open.
void SetComponentInstanceStorage(ComponentInstance instance, Handle storage);
Handle GetComponentInstanceStorage(ComponentInstance instance);
// Sends one request to an open instance: its entry routine's answer, or
// badComponentInstance for an instance that is not open. An exception that
// escapes an entry routine, for this or any other request, answers paramErr.
ComponentResult CallComponent(ComponentInstance instance, ComponentParameters *params);

// A new handle with a copy of the component's public resource of the type
// and id: noErr, resNotFound (platform/toolbox/Resources.h) when it has
// none, invalidComponentID.
OSErr GetComponentPublicResource(Component component, OSType resourceType, SInt16 resourceID, Handle *theResource);
// The stand-in's way to give a registration a public resource: the bytes are
// copied (a later call replaces them). noErr or invalidComponentID.
OSErr SetComponentPublicResource(Component component, OSType resourceType, SInt16 resourceID, const void *bytes,
                                 Size size);
