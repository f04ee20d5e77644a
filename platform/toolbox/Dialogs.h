// The dialog manager, as far as a dialog's event filter needs it. As in the
// classic toolbox, a dialog begins with its window: GetDialogWindow answers
// the same address as a window reference.
#pragma once

#include "platform/toolbox/MacWindows.h"

struct OpaqueDialogPtr;
typedef OpaqueDialogPtr *DialogRef;
typedef DialogRef DialogPtr;

WindowRef GetDialogWindow(DialogRef dialog);
