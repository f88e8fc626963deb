#pragma once

// A user's mouse and keyboard on the X display: xdotool sends real X events (XTest) while this
// process keeps running its message loop, so the windows under test receive them as they would a
// user's.

#include <JuceHeader.h>

#include "MessageLoop.h"

namespace xdriver
{
bool xdotool (const juce::StringArray& arguments, bool nudge = true);

/** JUCE reads X events when its connection has new data: events that Xlib has already queued
    wait for the next one. A one-pixel move there and back is that next event. */
inline void nudge()
{
    xdotool ({ "mousemove_relative", "--", "1", "0", "sleep", "0.05", "mousemove_relative", "--", "-1", "0",
               "sleep", "0.05", "key", "shift" }, false);
}

/** Runs xdotool with the arguments, keeping the message loop going; true when it succeeded. */
inline bool xdotool (const juce::StringArray& arguments, bool nudgeAfter)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return false;

    testsupport::runMessagesUntil ([&] { return ! process.isRunning(); }, 20000);
    const bool ok = ! process.isRunning() && process.getExitCode() == 0;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    if (nudgeAfter)
        nudge();
    testsupport::runPostedMessages();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    return ok;
}

/** Moves there, presses and releases the left button, each step given time to arrive as a
    user's hand would. */
inline bool clickAt (juce::Point<int> screenPoint)
{
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (120); };
    const bool moved = xdotool ({ "mousemove", "--sync", juce::String (screenPoint.x), juce::String (screenPoint.y) });
    settle();
    const bool pressed = moved && xdotool ({ "mousedown", "1" });
    settle();
    const bool released = pressed && xdotool ({ "mouseup", "1" });
    settle();
    return released;
}

/** A click in the middle of a component that is on the screen. */
inline bool click (const juce::Component& c)
{
    return c.isShowing() && clickAt (c.getScreenBounds().getCentre());
}

/** Typing and keys, each followed by time for the events to arrive. */
inline bool type (const juce::String& text)
{
    const bool ok = xdotool ({ "type", "--delay", "40", text });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    return ok;
}

inline bool key (const juce::String& keys)
{
    const bool ok = xdotool ({ "key", "--delay", "40", keys });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    return ok;
}

/** The modal component in front, as a T, once it is on the screen; null after the timeout. */
template <typename T>
T* waitForModal (int milliseconds = 5000)
{
    T* found = nullptr;
    testsupport::runMessagesUntil ([&] {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        found = dynamic_cast<T*> (modal);
        return found != nullptr && found->isShowing();
    }, milliseconds);
    // Give the window manager-less display a moment to map and focus the window.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    return found;
}

inline bool noModal (int milliseconds = 5000)
{
    return testsupport::runMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, milliseconds);
}

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
} // namespace xdriver
