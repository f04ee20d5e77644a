// The toolbox's event records, as window and dialog routines receive them,
// and the screen points they happen at.
#pragma once

#include "platform/cf/CFBase.h"

struct Point {
    SInt16 v;
    SInt16 h;
};

typedef UInt16 EventKind;
typedef UInt16 EventModifiers;

enum : EventKind {
    nullEvent = 0,
    mouseDown = 1,
};

struct EventRecord {
    EventKind what;
    UInt32 message;
    UInt32 when;
    Point where;
    EventModifiers modifiers;
};
