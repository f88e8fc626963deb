// Kept apart from JUCE's headers: Xlib's macros clash with JUCE's names.

#include "XClick.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace xclick
{
bool clickAt (int x, int y)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor);
    if (ok)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }
    XCloseDisplay (display);
    return ok;
}
} // namespace xclick
