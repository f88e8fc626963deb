#pragma once

namespace qel
{

/** A periodic callback on the message thread that its owner may stop, and then destroy, on any
    thread.

    A juce::Timer may only be deleted on the message thread: the message thread picks a due timer
    and calls it after letting go of the timer list's lock, so a timer deleted on another thread in
    that moment is called after its death. A processor, though, can be destroyed on a host's or a
    test's worker thread. The ticker's timer therefore lives on the heap and only calls the
    callback under a lock; stop() clears the callback under that lock (waiting for a running call
    to finish) and leaves the timer itself to the message thread to delete.

    The callback must not stop or destroy its own ticker.
*/
class MessageThreadTicker
{
public:
    MessageThreadTicker() = default;
    ~MessageThreadTicker() { stop(); }

    /** Calls callback every intervalMs on the message thread until stop(); replaces an earlier one. */
    void start (int intervalMs, std::function<void()> callback);

    /** After this returns the callback is not running and is never called again. */
    void stop();

    bool isRunning() const;

private:
    struct Timer;
    Timer* timer = nullptr;   // deleted on the message thread

    JUCE_DECLARE_NON_COPYABLE (MessageThreadTicker)
};

} // namespace qel
