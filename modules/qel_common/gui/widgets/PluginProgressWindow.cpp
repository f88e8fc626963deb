/*
 * Runs a task either on the thread of a progress window or directly on the caller's thread, and
 * routes its status, progress and cancel queries to whichever receiver exists. A sink wins over a
 * window, and with neither the messages are dropped except for the remembered last status. The
 * task itself calls the reporting methods, so with a window they run on the window's thread.
 */
namespace qel
{

// Lends its thread to the owner's task. The 10000 is how many milliseconds JUCE waits for the
// thread to end after a cancel.
class PluginProgressWindow::Window : public juce::ThreadWithProgressWindow
{
public:
    Window (PluginProgressWindow& ownerToUse, const juce::String& title)
        : juce::ThreadWithProgressWindow (title, true, true, 10000, "Cancel"),
          owner (ownerToUse)
    {
        setStatusMessage ("initializing ...");
    }

    void run() override
    {
        // Written on the window's thread and read by the owner's run() once runThread() has
        // returned. An empty task counts as failed.
        owner.result = owner.task ? owner.task() : false;
    }

    PluginProgressWindow& owner;
};

//==============================================================================
bool PluginProgressWindow::windowsAllowed()
{
    return ! isCaptureMode() && ! isTestMode();
}

PluginProgressWindow::PluginProgressWindow (const juce::String& title, StatusSink* sink)
    : statusSink (sink)
{
    lastStatus = "initializing ...";

    // A window also needs an existing message manager; a process without one runs its tasks
    // directly.
    if (statusSink == nullptr && windowsAllowed() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        window = std::make_unique<Window> (*this, title);
}

PluginProgressWindow::~PluginProgressWindow()
{
    task = nullptr;
    window.reset();
}

bool PluginProgressWindow::run (std::function<bool()> taskToRun)
{
    task = std::move (taskToRun);
    result = false;

    if (window != nullptr)
    {
        window->runThread();
        return result;
    }

    result = task ? task() : false;
    return result;
}

void PluginProgressWindow::setStatusMessage (const juce::String& text)
{
    {
        // The lock covers only the copy and is released before the sink is called, so a status
        // callback may call getLastStatus itself.
        const std::lock_guard lock (statusMutex);
        lastStatus = text;
    }

    if (statusSink != nullptr)
    {
        if (statusSink->status)
            statusSink->status (text);
    }
    else if (window != nullptr)
    {
        window->setStatusMessage (text);
    }
}

void PluginProgressWindow::setProgress (double fraction)
{
    if (statusSink != nullptr)
    {
        if (statusSink->progress)
            statusSink->progress (fraction);
    }
    else if (window != nullptr)
    {
        window->setProgress (fraction);
    }
}

bool PluginProgressWindow::isCancelled() const
{
    // A sink without a cancel query never cancels, which is why reportError must not wait for one.
    if (statusSink != nullptr)
        return statusSink->cancelQuery && statusSink->cancelQuery();

    return window != nullptr && window->threadShouldExit();
}

bool PluginProgressWindow::reportProgress (double fraction)
{
    if (isCancelled())
        return false;

    setProgress (fraction);
    return true;
}

void PluginProgressWindow::reportError (const juce::String& message)
{
    setStatusMessage ("Error: " + message);

    // Without a window nobody could dismiss the message: the task goes on at once.
    if (statusSink != nullptr && ! statusSink->cancelQuery)
        return;
    if (statusSink == nullptr && window == nullptr)
        return;

    // The task's thread is held here until the user or the sink's query cancels, so later
    // isCancelled calls normally answer true as well.
    while (! isCancelled())
        juce::Thread::sleep (10);
}

juce::AlertWindow* PluginProgressWindow::getAlertWindow() const noexcept
{
    return window != nullptr ? window->getAlertWindow() : nullptr;
}

juce::String PluginProgressWindow::getLastStatus() const
{
    const std::lock_guard lock (statusMutex);
    return lastStatus;
}

} // namespace qel
