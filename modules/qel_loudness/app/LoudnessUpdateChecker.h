#pragma once

namespace qel
{

/** Where an update check stands. */
enum class UpdateCheckState : int32_t
{
    idle = 0,       ///< before a check, and after a failed one
    checking = 1,   ///< the worker is fetching
    succeeded = 2   ///< the manifest was read; entries holds its products
};

/** One update check, run on a worker thread behind a modal progress window with "Cancel".
    Made by the Update page per click: run it with runThread(), then read getState() and entries.
    A cancel breaks off the fetch at once, so the worker always ends well before the window's
    time limit and is never killed. */
class LoudnessUpdateChecker : public LoudnessInterfaceObserver,
                              public juce::ThreadWithProgressWindow,
                              public StateMachine<UpdateCheckState>,
                              private juce::Thread::Listener
{
public:
    using Fetch = std::function<UpdateFeed (UpdateFetchCancel&)>;

    /** Attaches to the manager (filling its interface set). The fetch defaults to the update
        service; tests hand in their own. */
    explicit LoudnessUpdateChecker (LoudnessInterfaceManager& manager, Fetch fetch = {});
    ~LoudnessUpdateChecker() override;

    void run() override;

    std::vector<UpdateFeedEntry> entries;

private:
    void exitSignalSent() override;

    LoudnessInterfaceManager& interfaceManager;
    Fetch fetch;
    UpdateFetchCancel cancel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessUpdateChecker)
};

} // namespace qel
