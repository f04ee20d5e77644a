// The window manager. The stand-in shows no windows: FindWindow answers the
// part code and window a test has set (inDesk and no window until then),
// DragWindow moves nothing and records its call, and the desktop's gray
// region (GetGrayRgn, owned by the toolbox) is one 1920 x 1080 screen.
// Every call is thread-safe.
#pragma once

#include "platform/movies/Regions.h"
#include "platform/toolbox/Events.h"

#include <vector>

struct OpaqueWindowPtr;
typedef OpaqueWindowPtr *WindowRef;
typedef WindowRef WindowPtr;
typedef SInt16 WindowPartCode;

enum : WindowPartCode {
    inDesk = 0,
    inDrag = 4,
};

// window may be null.
WindowPartCode FindWindow(Point thePoint, WindowPtr *window);
// boundsRect may be null.
void DragWindow(WindowRef window, Point startPt, const Rect *boundsRect);
RgnHandle GetGrayRgn();

namespace platform::toolbox::testing {

// What FindWindow answers from now on, wherever it is asked.
void setFindWindowAnswer(WindowPartCode part, WindowRef window);

struct DragWindowCall {
    WindowRef window;
    Point start;
    bool hasBounds;
    Rect bounds;
};
// The DragWindow calls since the last take, oldest first.
std::vector<DragWindowCall> takeDragWindowCalls();

} // namespace platform::toolbox::testing
