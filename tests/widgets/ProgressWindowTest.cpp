#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

namespace
{
/** Without a window manager the X server lacks atoms such as "WM_STATE", and JUCE 7 then uses
    atom 0 for them (a fatal BadAtom) when it adds a window to the desktop. A window manager
    would have made them: the test makes them instead, through libX11, and keeps its connection
    (and libX11) open, because the server resets when its last client disconnects. */
bool makeWindowManagerAtoms()
{
    void* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    using Open = void* (*) (const char*);
    using Intern = unsigned long (*) (void*, const char*, int);
    auto open = (Open) ::dlsym (x11, "XOpenDisplay");
    auto intern = (Intern) ::dlsym (x11, "XInternAtom");
    bool made = false;
    if (open != nullptr && intern != nullptr)
        if (void* display = open (nullptr))
        {
            made = true;
            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                      "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                                      "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE_SKIP_TASKBAR",
                                      "_NET_WM_STATE_ABOVE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                      "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_NAME", "_NET_WM_ICON" })
                made = intern (display, name, 0) != 0 && made;
            // Stays open: the server forgets its atoms when its last client goes.
        }
    return made;
}

// JUCE reads the atoms once, when it opens the display at start-up: they are made before main.
const bool windowManagerAtomsMade = std::getenv ("DISPLAY") != nullptr && makeWindowManagerAtoms();
} // namespace

using namespace qel;

TEST (ProgressWindow, WithAStatusSinkTheTaskRunsOnTheCallersThread)
{
    juce::StringArray statuses;
    std::vector<double> progress;
    bool cancel = false;
    PluginProgressWindow::StatusSink sink { [&] (const juce::String& s) { statuses.add (s); },
                                           [&] (double f) { progress.push_back (f); },
                                           [&] { return cancel; } };

    PluginProgressWindow window ("loading audio source ...", &sink);
    EXPECT_FALSE (window.hasWindow());
    EXPECT_EQ (window.getLastStatus(), "initializing ...");

    const auto caller = std::this_thread::get_id();
    const bool result = window.run ([&]
    {
        EXPECT_EQ (std::this_thread::get_id(), caller);
        window.setStatusMessage ("reading audio samples ...");
        EXPECT_TRUE (window.reportProgress (0.25));
        cancel = true;
        EXPECT_FALSE (window.reportProgress (0.5)); // cancelled: nothing set
        // With a sink that can cancel, an error waits for the cancel, which came already.
        window.reportError ("Failed");
        return true;
    });

    EXPECT_TRUE (result);
    EXPECT_EQ (statuses, juce::StringArray ({ "reading audio samples ...", "Error: Failed" }));
    EXPECT_EQ (progress, std::vector<double> { 0.25 });
}

TEST (ProgressWindow, AWindowRunsTheTaskOnItsThreadAndCancelStopsIt)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    ASSERT_TRUE (windowManagerAtomsMade);

    {
        PluginProgressWindow window ("saving audio file ...", nullptr);
        ASSERT_TRUE (window.hasWindow());
        const auto caller = std::this_thread::get_id();
        std::thread::id taskThread;
        EXPECT_TRUE (window.run ([&] { taskThread = std::this_thread::get_id(); window.setStatusMessage ("saving audio samples ..."); return true; }));
        EXPECT_NE (taskThread, caller);
        EXPECT_EQ (window.getLastStatus(), "saving audio samples ...");
    }

    // Cancel, pressed while the task works, stops it after its current step.
    PluginProgressWindow window ("optimizing audio file ...", nullptr);
    int steps = 0;
    const bool result = window.run ([&]
    {
        juce::MessageManager::callAsync ([&window]
        {
            if (auto* alert = window.getAlertWindow())
                alert->triggerButtonClick ("Cancel");
        });
        for (; steps < 500; ++steps)
        {
            if (! window.reportProgress (steps / 500.0))
                return false;
            juce::Thread::sleep (10);
        }
        return true;
    });
    EXPECT_FALSE (result);
    EXPECT_LT (steps, 500);
}
