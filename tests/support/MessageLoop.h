#pragma once

// Clicks and other posted work run on the message loop. A fixed pump can end before the loop gets
// to them on a loaded machine: these helpers run the loop until the work posted so far has run, or
// until a condition holds.

#include <JuceHeader.h>
#include <atomic>
#include <functional>
#include <memory>

namespace testsupport
{
/** Runs the message loop until the condition holds; false if it still doesn't after the timeout. */
inline bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Runs the message loop until every message posted before this call has been delivered. */
inline bool runPostedMessages (int timeoutMilliseconds = 10000)
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { done->store (true); });
    return runMessagesUntil ([done] { return done->load(); }, timeoutMilliseconds);
}

/** A button's click as a user makes it: posted, then delivered before this returns. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    runPostedMessages();
}
} // namespace testsupport
