namespace qel
{

std::atomic<bool> LoudnessXEventWake::posted { false };

bool LoudnessXEventWake::eventsWait()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    // The length of Xlib's queue, read without the display's lock: the render thread holds that
    // lock through a whole buffer swap, and this runs on every tick of the view's timer. A stale
    // length only moves the handing over to the next tick; the handler takes the lock itself.
    return QLength (display) > 0;
   #else
    return false;
   #endif
}

void LoudnessXEventWake::handleWaitingEvents()
{
   #if JUCE_LINUX || JUCE_BSD
    posted = false;
    if (! eventsWait())
        return;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    // JUCE's own handler of the connection: it takes every event Xlib holds.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
   #endif
}

void LoudnessXEventWake::wakeIfEventsWait()
{
    // The events are handled from a message of their own: a handler of the caller's may be
    // running, and an event may close the window it belongs to.
    if (! posted.load() && eventsWait() && ! posted.exchange (true))
        juce::MessageManager::callAsync ([] { handleWaitingEvents(); });
}

} // namespace qel
