// The procedural toolbox's power management, as far as a caller reports
// activity to keep the machine from idle sleep.
//
// Each report of overall activity is counted, then, best effort, holds a
// logind "idle" inhibitor on the system bus (who "Tessik", why "long work in
// progress", mode "block"; the call gives up after 2 seconds) for 30 seconds
// after the latest report: a platform thread closes the inhibitor when that
// lease runs out, and a later report takes a new one. Without a system bus
// or logind (containers) a report is only counted and still succeeds; the
// bus is then asked again at most once a minute. Any thread may report.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/FSRef.h"

enum : UInt8 { OverallAct = 0 };

// noErr; paramErr for any selector other than OverallAct (not counted).
OSErr UpdateSystemActivity(UInt8 activity);
