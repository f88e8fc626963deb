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

    void sendClientMessage (Display* display, Window target, Atom type, const long (&data)[5])
    {
        XEvent event {};
        auto& m = event.xclient;
        m.type = ClientMessage;
        m.display = display;
        m.window = target;
        m.message_type = type;
        m.format = 32;
        for (int i = 0; i < 5; ++i)
            m.data.l[i] = data[i];
        XSendEvent (display, target, False, NoEventMask, &event);
        XFlush (display);
    }

    /** Waits for an XdndStatus addressed to source at most timeoutMs; true when it came. */
    bool awaitStatus (Display* display, Window source, Atom status, double timeoutMs, const std::atomic<bool>& stop)
    {
        const auto t0 = Clock::now();
        for (;;)
        {
            while (XPending (display) > 0)
            {
                XEvent event {};
                XNextEvent (display, &event);
                if (event.type == ClientMessage && event.xclient.window == source && event.xclient.message_type == status)
                    return true;
            }

            const double left = timeoutMs - msSince (t0);
            if (left <= 0.0 || stop.load())
                return false;

            pollfd fd { ConnectionNumber (display), POLLIN, 0 };
            poll (&fd, 1, std::max (1, std::min (50, (int) left)));
        }
    }
}

RoundTrips measure (unsigned long window, int rootX, int rootY, double seconds, double intervalMs, double timeoutMs,
                    const std::atomic<bool>& stop)
{
    RoundTrips result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || window == 0)
    {
        if (display != nullptr)
            XCloseDisplay (display);
        return result;
    }
    result.connected = true;

    // An unmapped window of this connection stands for the drag source: the answers come to it.
    const Window source = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    const Window target = (Window) window;
    const Atom enter = XInternAtom (display, "XdndEnter", False);
    const Atom position = XInternAtom (display, "XdndPosition", False);
    const Atom status = XInternAtom (display, "XdndStatus", False);
    const Atom leave = XInternAtom (display, "XdndLeave", False);
    const Atom copy = XInternAtom (display, "XdndActionCopy", False);
    // A type no drop target takes: the window answers the positions and fetches no data.
    const Atom type = XInternAtom (display, "application/x-tervane-round-trip-probe", False);

    // Version 3 of the protocol: the oldest every toolkit takes.
    sendClientMessage (display, target, enter, { (long) source, 3L << 24, (long) type, 0, 0 });
    // The enter is answered like a position.
    awaitStatus (display, source, status, timeoutMs, stop);

    const auto start = Clock::now();
    auto next = start;
    for (int i = 0; ! stop.load() && msSince (start) < seconds * 1000.0; ++i)
    {
        // A point that moves a pixel each time, inside the window.
        const long x = rootX + (i & 7), y = rootY;
        const auto sent = Clock::now();
        sendClientMessage (display, target, position, { (long) source, 0, (x << 16) | (y & 0xffff), CurrentTime, (long) copy });
        if (awaitStatus (display, source, status, timeoutMs, stop))
            result.answersMs.push_back (msSince (sent));
        else
            ++result.unanswered;

        next += std::chrono::microseconds ((long long) (intervalMs * 1000.0));
        if (next > Clock::now())
            std::this_thread::sleep_until (next);
        else
            next = Clock::now();
    }

    sendClientMessage (display, target, leave, { (long) source, 0, 0, 0, 0 });
    XDestroyWindow (display, source);
    XCloseDisplay (display);
    return result;
}
} // namespace xdndprobe
