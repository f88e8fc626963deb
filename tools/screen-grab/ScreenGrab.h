#pragma once

#include <cstdint>
#include <vector>

namespace screengrab
{
/** Pixels of the X display's root window (the composed screen, OpenGL windows included). */
struct Pixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

/** Xlib's default error handler ends the process; a test process (no JUCE application, so JUCE
    installs no handler) on a display without a window manager gets harmless errors for absent
    window-manager atoms. This handler ignores them, as JUCE's own does in an application. */
void ignoreXErrors();

/** The screen area at (x, y) of the given size; empty when there is no display. */
Pixels grab (int x, int y, int width, int height);
} // namespace screengrab
