#pragma once

#include <atomic>
#include <vector>

namespace xdndprobe
{
/** What a run of round trips found: the answer time of each answered position message (ms), and
    how many were never answered within the time-out. */
struct RoundTrips
{
    std::vector<double> answersMs;
    int unanswered = 0;
    bool connected = false;
};

/** Plays a drag source on a connection of its own: sends an XdndEnter with a type no window
    takes to the X window given, then an XdndPosition at (rootX, rootY) every intervalMs for
    seconds, each once the one before has been answered with XdndStatus (or timed out after
    timeoutMs), and an XdndLeave at the end. The window's toolkit answers on its event thread,
    so the answer time is how long that thread let an X event wait. Runs on the calling thread;
    stops early when stop becomes true. */
RoundTrips measure (unsigned long window, int rootX, int rootY, double seconds, double intervalMs, double timeoutMs,
                    const std::atomic<bool>& stop);
} // namespace xdndprobe
