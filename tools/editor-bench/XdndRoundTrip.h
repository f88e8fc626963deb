#pragma once

#include <atomic>
#include <vector>

namespace xdndprobe
{
/** A drag source on an X connection of its own, offering a type no window takes, so that a
    window's toolkit answers its positions with XdndStatus and fetches no data. The toolkit
    answers on its event thread: the answer time is how long that thread let an X event wait. */
class Source
{
public:
    /** Opens the connection ($DISPLAY) and sends XdndEnter to the X window given. */
    explicit Source (unsigned long window);
    /** Sends XdndLeave and closes the connection. */
    ~Source();

    bool isConnected() const noexcept { return display != nullptr; }
    /** Sends an XdndPosition at (rootX, rootY). */
    void sendPosition (int rootX, int rootY);
    /** Waits for an XdndStatus at most timeoutMs (0: only what has arrived); true when one came. */
    bool awaitStatus (double timeoutMs, const std::atomic<bool>* stop = nullptr);

    Source (const Source&) = delete;
    Source& operator= (const Source&) = delete;

private:
    void send (unsigned long type, const long (&data)[5]);

    void* display = nullptr;
    unsigned long target = 0, source = 0;
    unsigned long enterType = 0, positionType = 0, statusType = 0, leaveType = 0, copyAction = 0, offeredType = 0;
};

/** What a run of round trips found: the answer time of each answered position message (ms), and
    how many were never answered within the time-out. */
struct RoundTrips
{
    std::vector<double> answersMs;
    int unanswered = 0;
    bool connected = false;
};

/** Enters the window given, then sends a position at (rootX, rootY) every intervalMs for seconds,
    each once the one before has been answered (or timed out after timeoutMs), and leaves. Runs
    on the calling thread; stops early when stop becomes true. */
RoundTrips measure (unsigned long window, int rootX, int rootY, double seconds, double intervalMs, double timeoutMs,
                    const std::atomic<bool>& stop);
} // namespace xdndprobe
