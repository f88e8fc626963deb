#pragma once

namespace qel
{

/** Keeps a window's X events from waiting in Xlib's queue.

    JUCE reads X events when the X connection becomes readable. Any Xlib call that waits for a
    reply on that connection (the OpenGL context's buffer swap on the render thread, a pointer
    query on the message thread) reads whatever events have arrived into Xlib's queue; the
    connection is then no longer readable, and those events wait until some other event arrives,
    which on a quiet display can take seconds or never happen. wakeIfEventsWait, called on the
    message thread, looks at the length of Xlib's queue (reading nothing from the connection and
    taking no lock) and, when events wait there, posts a message that hands them to JUCE's handler
    of the connection, outside the caller. Nothing happens off X11. */
struct LoudnessXEventWake
{
    static void wakeIfEventsWait();

private:
    static bool eventsWait();
    static void handleWaitingEvents();
    static std::atomic<bool> posted;
};

} // namespace qel
