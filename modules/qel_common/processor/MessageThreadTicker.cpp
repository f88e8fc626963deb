/*
 * Runs a repeating callback through a heap-allocated timer that start() creates and stop() first
 * silences, then retires.
 */
namespace qel
{

struct MessageThreadTicker::Timer : public juce::Timer
{
    void timerCallback() override
    {
        const std::lock_guard lock (mutex);
        if (callback != nullptr)
            callback();
    }

    std::mutex mutex;
    std::function<void()> callback;
};

void MessageThreadTicker::start (int intervalMs, std::function<void()> callback)
{
    stop();
    timer = new Timer();
    timer->callback = std::move (callback);
    timer->startTimer (intervalMs);
}

void MessageThreadTicker::stop()
{
    // Clearing the member first makes a repeated stop() return early.
    auto* old = std::exchange (timer, nullptr);
    if (old == nullptr)
        return;

    {
        const std::lock_guard lock (old->mutex);
        old->callback = nullptr;
    }

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        delete old;
        return;
    }

    // Without a message loop to post to, no timer call can be running either.
    std::shared_ptr<Timer> owned (old);
    // The lambda's copy keeps the timer alive until the message thread has stopped it, even if
    // this function returned earlier. When posting fails, the timer is stopped right here.
    if (! juce::MessageManager::callAsync ([owned] { owned->stopTimer(); }))
        owned->stopTimer();
}

bool MessageThreadTicker::isRunning() const
{
    return timer != nullptr && timer->isTimerRunning();
}

} // namespace qel
