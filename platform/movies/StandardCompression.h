// The standard compression dialog's event filter: a routine that sees each
// event of the dialog first and answers true when it handled it. The
// stand-in shows no dialog, so nothing calls the filter here; a descriptor
// is the routine itself and lives as long as the process.
#pragma once

#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Events.h"

typedef Boolean (*SCModalFilterProcPtr)(DialogRef theDialog, EventRecord *theEvent, short *itemHit, long refcon);
typedef SCModalFilterProcPtr SCModalFilterUPP;

constexpr SCModalFilterUPP NewSCModalFilterUPP(SCModalFilterProcPtr userRoutine) { return userRoutine; }
