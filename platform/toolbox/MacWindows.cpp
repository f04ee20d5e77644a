/*
 * Keeps a scripted FindWindow answer and a log of DragWindow calls in one mutex-guarded state
 * shared by the whole process. The testing functions set the answer and drain the log; the toolbox
 * calls read the one and append to the other.
 */
#include "platform/toolbox/MacWindows.h"

#include <mutex>
#include <utility>

namespace {

struct WindowState {
    std::mutex mutex;
    WindowPartCode part = inDesk;
    WindowRef window = nullptr;
    std::vector<platform::toolbox::testing::DragWindowCall> drags;
};

WindowState &state() {
    static WindowState shared;
    return shared;
}

} // namespace

WindowPartCode FindWindow(Point /*thePoint*/, WindowPtr *window) {
    WindowState &shared = state();
    std::lock_guard lock(shared.mutex);
    if (window != nullptr) {
        *window = shared.window;
    }
    return shared.part;
}

void DragWindow(WindowRef window, Point startPt, const Rect *boundsRect) {
    WindowState &shared = state();
    std::lock_guard lock(shared.mutex);
    // The rectangle is copied, so the record outlives the caller's bounds; hasBounds tells a null
    // argument from an all-zero rectangle.
    shared.drags.push_back({window, startPt, boundsRect != nullptr, boundsRect != nullptr ? *boundsRect : Rect{}});
}

// Built on the first call; later calls return the same handle, so a caller that changes or
// disposes of it does so for the others too.
RgnHandle GetGrayRgn() {
    static const RgnHandle desktop = [] {
        RgnHandle screen = NewRgn();
        const Rect bounds{0, 0, 1080, 1920};
        RectRgn(screen, &bounds);
        return screen;
    }();
    return desktop;
}

namespace platform::toolbox::testing {

void setFindWindowAnswer(WindowPartCode part, WindowRef window) {
    WindowState &shared = state();
    std::lock_guard lock(shared.mutex);
    shared.part = part;
    shared.window = window;
}

std::vector<DragWindowCall> takeDragWindowCalls() {
    WindowState &shared = state();
    std::lock_guard lock(shared.mutex);
    return std::exchange(shared.drags, {});
}

} // namespace platform::toolbox::testing
