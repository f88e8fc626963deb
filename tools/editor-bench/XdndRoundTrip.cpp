/*
 * Measures how quickly an X window answers drag-and-drop positions by acting as the drag source.
 * The constructor opens a connection and announces the drag, positions go out as client messages,
 * and the answers are picked from the events arriving on that same connection. The measuring loop
 * waits for an answer or a time-out before it sends the next position, and destroying the source
 * ends the drag.
 */
#include "XdndRoundTrip.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace xdndprobe
{
namespace
{
    using Clock = std::chrono::steady_clock;

    double msSince (Clock::time_point t0)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
    }
}

Source::Source (unsigned long window) : target (window)
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr || window == 0)
    {
        if (d != nullptr)
            XCloseDisplay (d);
        return;
    }
    // Set before the send below, which takes the connection from this member. On the early return
    // it stays null, and the public methods and the destructor test for that.
    display = d;

    // An unmapped window of this connection stands for the drag source: the answers come to it.
    source = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    enterType = XInternAtom (d, "XdndEnter", False);
    positionType = XInternAtom (d, "XdndPosition", False);
    statusType = XInternAtom (d, "XdndStatus", False);
    leaveType = XInternAtom (d, "XdndLeave", False);
    copyAction = XInternAtom (d, "XdndActionCopy", False);
    offeredType = XInternAtom (d, "application/x-tervane-round-trip-probe", False);

    // Version 3 of the protocol: the oldest every toolkit takes.
    send (enterType, { (long) source, 3L << 24, (long) offeredType, 0, 0 });
}

Source::~Source()
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    send (leaveType, { (long) source, 0, 0, 0, 0 });
    XDestroyWindow (d, source);
    XCloseDisplay (d);
}

void Source::send (unsigned long type, const long (&data)[5])
{
    auto* d = static_cast<Display*> (display);
    XEvent event {};
    auto& m = event.xclient;
    m.type = ClientMessage;
    m.display = d;
    m.window = target;
    m.message_type = type;
    m.format = 32;
    for (int i = 0; i < 5; ++i)
        m.data.l[i] = data[i];
    // An empty event mask delivers the event to the client that created the target window.
    // XSendEvent only queues the request, so XSync is needed to push it out before the caller
    // starts waiting.
    XSendEvent (d, target, False, NoEventMask, &event);
    XSync (d, False);
}

void Source::sendPosition (int rootX, int rootY)
{
    // x goes in the upper 16 bits and y in the lower: (300, 200) becomes 300 * 65536 + 200 =
    // 19661000. Without the mask, the sign bits of a negative y would overwrite x.
    if (display != nullptr)
        send (positionType, { (long) source, 0, ((long) rootX << 16) | (rootY & 0xffff), CurrentTime, (long) copyAction });
}

bool Source::awaitStatus (double timeoutMs, const std::atomic<bool>* stop)
{
    if (display == nullptr)
        return false;
    auto* d = static_cast<Display*> (display);
    const auto t0 = Clock::now();
    for (;;)
    {
        // Xlib's own queue is emptied before polling, because events it has already read no longer
        // make the socket readable. Other events are dropped.
        while (XPending (d) > 0)
        {
            XEvent event {};
            XNextEvent (d, &event);
            if (event.type == ClientMessage && event.xclient.window == source && event.xclient.message_type == statusType)
                return true;
        }

        const double left = timeoutMs - msSince (t0);
        if (left <= 0.0 || (stop != nullptr && stop->load()))
            return false;

        pollfd fd { ConnectionNumber (d), POLLIN, 0 };
        // Slices of at most 50 ms let a change of stop be noticed during a long wait. The lower
        // bound of 1 keeps a remainder such as 0.4 ms, truncated to 0, from spinning.
        poll (&fd, 1, std::max (1, std::min (50, (int) left)));
    }
}

RoundTrips measure (unsigned long window, int rootX, int rootY, double seconds, double intervalMs, double timeoutMs,
                    const std::atomic<bool>& stop)
{
    RoundTrips result;
    Source drag (window);
    if (! drag.isConnected())
        return result;
    result.connected = true;

    // The enter is answered like a position.
    drag.awaitStatus (timeoutMs, &stop);

    const auto start = Clock::now();
    auto next = start;
    for (int i = 0; ! stop.load() && msSince (start) < seconds * 1000.0; ++i)
    {
        // A point that moves a pixel each time, inside the window.
        const auto sent = Clock::now();
        drag.sendPosition (rootX + (i & 7), rootY);
        if (drag.awaitStatus (timeoutMs, &stop))
            result.answersMs.push_back (msSince (sent));
        else
            ++result.unanswered;

        // Deadlines advance from the previous deadline, so sleep inaccuracies do not add up. After
        // an overrun the schedule restarts from now: with a 20 ms interval and an answer after 35
        // ms, the next position goes out at once, without a burst to catch up.
        next += std::chrono::microseconds ((long long) (intervalMs * 1000.0));
        if (next > Clock::now())
            std::this_thread::sleep_until (next);
        else
            next = Clock::now();
    }
    return result;
}
} // namespace xdndprobe
