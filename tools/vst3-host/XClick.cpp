// Kept apart from JUCE's headers: Xlib's macros clash with JUCE's names.

#include "XClick.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace xclick
{
namespace
{
    // Each call gets its own connection, closed on both outcomes once opened, so nothing carries
    // over between calls. True means only that the display and XTest were there, not that the
    // events had an effect.
    template <typename Action>
    bool withDisplay (Action&& action)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;

        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        const bool ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor);
        if (ok)
        {
            action (display);
            XFlush (display);
        }
        XCloseDisplay (display);
        return ok;
    }
} // namespace

bool clickAt (int x, int y, int button, int clicks)
{
    return withDisplay ([&] (Display* display)
    {
        // A user's pointer arrives before it presses, and a press lasts a moment.
        const auto pause = [display] (int ms)
        {
            // Xlib buffers requests: without this flush the sleep would run before the server got
            // the event, and press and release would arrive together.
            XFlush (display);
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        };
        // Screen -1 is the one the pointer is on.
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        pause (60);
        for (int i = 0; i < clicks; ++i)
        {
            XTestFakeButtonEvent (display, (unsigned int) button, True, CurrentTime);
            pause (30);
            XTestFakeButtonEvent (display, (unsigned int) button, False, CurrentTime);
            // With `clicks` 2, the presses fall about 70 ms apart: 30 held, 40 released.
            pause (40);
        }
    });
}

bool typeText (const char* text)
{
    return withDisplay ([&] (Display* display)
    {
        for (const char* c = text; *c != 0; ++c)
        {
            const char name[2] = { *c, 0 };
            // A letter or digit is its own keysym name, but the space character is not.
            const KeySym sym = *c == ' ' ? XK_space : XStringToKeysym (name);
            const KeyCode code = XKeysymToKeycode (display, sym);
            // No key gives this keysym: the character is dropped and the result stays true.
            if (code == 0)
                continue;
            // No Shift is held, so 'A' types as 'a'.
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            XFlush (display);
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
    });
}

bool moveTo (int x, int y)
{
    return withDisplay ([&] (Display* display) { XTestFakeMotionEvent (display, -1, x, y, CurrentTime); });
}
} // namespace xclick
