#pragma once

namespace qel
{

/** Runs one long offline task (loading, analysing, optimising, exporting a file) behind a modal
    progress window, or directly on the calling thread when no window may be shown.

    No window is made when a status sink is given, in capture runs ("--capture",
    "--captureName") or under "--test": then run() calls the task on the calling thread and the
    statuses go to the sink (or nowhere). With a window the task runs on the window's own thread
    while the calling thread waits in the window's modal loop; Cancel asks the task to stop, and
    the task stops after the step it is in. */
class PluginProgressWindow
{
public:
    /** Where statuses go instead of a window. Any callback may be empty. */
    struct StatusSink
    {
        std::function<void (const juce::String&)> status;
        std::function<void (double)> progress;
        /** True once the receiver wants the task to stop. */
        std::function<bool()> cancelQuery;
    };

    PluginProgressWindow (const juce::String& title, StatusSink* statusSink);
    ~PluginProgressWindow();

    /** Runs the task (with a window: on the window's thread, the window shown modally) and
        returns its result. */
    bool run (std::function<bool()> task);

    /** To the sink when one was given, else to the window's status line (under its lock). */
    void setStatusMessage (const juce::String& text);
    /** The progress bar's value, 0 to 1 (or the sink's progress callback). */
    void setProgress (double fraction);
    /** The progress function of offline work: false (changing nothing) once the user cancelled,
        else sets the progress and answers true. */
    bool reportProgress (double fraction);
    /** The sink's cancel query, else whether the window's thread was asked to exit. */
    bool isCancelled() const;

    /** Shows "Error: " and the message, then, with a shown window, keeps it visible until the
        user closes or cancels the window (polling every 10 ms). Call it from the task. */
    void reportError (const juce::String& message);

    bool hasWindow() const noexcept { return window != nullptr; }
    /** The window's modal component (null without a window), e.g. for a look-and-feel. */
    juce::AlertWindow* getAlertWindow() const noexcept;

    /** The status text last set, whatever received it. */
    juce::String getLastStatus() const;

    /** Whether a window would be made without a status sink in this process. */
    static bool windowsAllowed();

private:
    class Window;

    std::unique_ptr<Window> window;
    StatusSink* statusSink = nullptr;
    std::function<bool()> task;
    bool result = false;

    mutable std::mutex statusMutex;
    juce::String lastStatus;

    JUCE_DECLARE_NON_COPYABLE (PluginProgressWindow)
};

} // namespace qel
