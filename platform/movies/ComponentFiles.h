// Component files: components that live in shared objects of their own and
// register themselves when the file is registered.
//
// A component file is a folder "Name.component" holding Contents/Info.plist
// and its code, the shared object Contents/Tervo/Name, which exports with C
// linkage `OSErr TervoComponentFileMain(void)`; that routine registers the
// file's components (RegisterComponent) and answers noErr or a status.
//
// Code is loaded only from a file nobody else can have changed: the
// component folder is no symbolic link, and it, Contents, Info.plist and the
// object (a regular file, inside the folder: links are refused) are owned by
// root or the effective user and not writable by group or others; so is
// every folder above it, where a sticky folder of root's (as /tmp is) may
// stand. The checks are made on the descriptors opened step by step, and
// the object is loaded through its checked descriptor, never opened again by
// its path. A file is loaded once per process: registering it again answers
// noErr and registers nothing more. Every registration is seen by the whole
// process whatever `global` says.
//
// Statuses: noErr, or the main routine's status (paramErr when it throws);
// paramErr for a null reference or an item that is no "Name.component";
// fnfErr when the reference no longer names its item or the folder lacks a
// part; permErr when a check refuses a part; componentDllLoadErr when the
// object does not load; componentDllEntryNotFoundErr when it has no main
// routine; ioErr for another failure of the system.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/FSRef.h"

enum : OSErr {
    componentDllLoadErr = -2091,
    componentDllEntryNotFoundErr = -2092,
};

typedef OSErr (*ComponentFileMainProcPtr)();

OSErr RegisterComponentFileRef(const FSRef *ref, SInt16 global);
