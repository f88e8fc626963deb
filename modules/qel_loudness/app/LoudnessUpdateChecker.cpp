/*
 * Fetches the update feed on a worker thread while a cancellable progress window is shown. An exit
 * signal reaches the running fetch through exitSignalSent and the shared cancel object. The caller
 * reads entries once the state says succeeded.
 */
namespace qel
{

LoudnessUpdateChecker::LoudnessUpdateChecker (LoudnessInterfaceManager& manager, Fetch fetchToUse)
    : LoudnessInterfaceObserver ("LoudnessUpdateChecker"),
      juce::ThreadWithProgressWindow ("Checking for updates ...", true, true, 10000, "Cancel"),
      interfaceManager (manager),
      fetch (std::move (fetchToUse))
{
    if (! fetch)
        fetch = [] (UpdateFetchCancel& c) { return fetchUpdateFeed (&c); };

    interfaceManager.attachObserver (this);
    addListener (this);
    setStatusMessage ("initializing ...");
    setState (UpdateCheckState::idle);
}

LoudnessUpdateChecker::~LoudnessUpdateChecker()
{
    // The wait below has no time limit, so a fetch still running must be broken off first.
    cancel.cancel();
    stopThread (-1);
    removeListener (this);
    interfaceManager.detachObserver (this);
}

void LoudnessUpdateChecker::exitSignalSent()
{
    cancel.cancel();
}

void LoudnessUpdateChecker::run()
{
    setState (UpdateCheckState::checking);

    if (engine != nullptr)
        engine->notifyVisualsChanged();

    entries.clear();
    setStatusMessage ("fetching update info ...");

    auto feed = fetch (cancel);

    // An exit signal during the fetch discards even a complete feed: entries stay empty and the
    // state returns to idle.
    if (feed.error.empty() && ! threadShouldExit())
    {
        entries = std::move (feed.entries);
        setState (UpdateCheckState::succeeded);
    }
    else
    {
        setState (UpdateCheckState::idle);
    }

    if (engine != nullptr)
        engine->notifyVisualsChanged();
}

} // namespace qel
