#pragma once

namespace qel
{

/** The product's audio processor: what a host (or the standalone's device holder) talks to. It
    owns the engine with its parameter store, the set of open editors and the gain-change writer;
    it carries parameter traffic between host and store, turns the engine's notifications into
    editor commands and host updates, and runs every audio block through the engine.

    Threads. Message thread: construction, destruction, editors, programs, the 16 ms timers. Host
    threads: prepare/release (prepareMutex), state save/restore (stateMutex). Audio thread: block
    processing, which takes no processor mutex and allocates nothing. Work that host automation or
    the engine asks for on another thread than the message thread and that would block, allocate or
    lock GUI state (re-configuring the engine, re-ranging host parameters, posting editor commands,
    loading a program) is handed to the message thread through atomics and done by its timer.

    Calls into the host. Inside the VST3 plug-in on Linux the message thread is JUCE's own until
    the host offers its run loop (an open editor); nothing on it calls the host. The latency goes
    to the host on the host's threads only (PluginAudioProcessor::reportLatency), and values the
    timers publish (meters, gain-change writes, re-ranged look-ahead values) reach the host from
    the next audio block there (PluginAudioParameterState::setHostValueNotifying). */
class LoudnessAudioProcessor : public PluginAudioProcessor,
                               public LoudnessInterfaceManager,
                               public LoudnessListener,
                               public juce::AsyncUpdater,
                               private LoudnessProcessorState::Owner
{
public:
    /** identifier: the type of the state tree and so the saved state's root tag ("QELTervane";
        the self-tests use "QELTest"). */
    explicit LoudnessAudioProcessor (const char* processorIdentifier = "QELTervane");
    ~LoudnessAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** The framework's rule, answered from the layout alone: a host may ask about many layouts
        (and rates) while it sets the processor up, so the query prepares and allocates nothing.
        The engine is prepared once the host has chosen, in prepareToPlay. Inside the VST3
        plug-in, while inactive, it also sets the latency the activation will give (the engine's
        figure for the host's rate), for hosts that read it before they activate. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** One block of any caller: the host buffer (all buses), the position of its first sample
        (-1 unknown), whether the host asked for bypass and whether the caller renders offline. */
    template <typename T>
    void processBlockImpl (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, juce::int64 samplePosition,
                           bool bypassed, bool offline);

    /** One block of the loaded audio file's offline render: like processBlockImpl (offline, not
        bypassed), but every channel of the buffer is the file's (the engine is prepared for
        them), whatever the processor's buses are. */
    void renderOfflineBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::int64 samplePosition);

    //==============================================================================
    // The audio file (standalone, capture runs, scripted loads)
    /** Loads the first of the paths (keeping all for batch export) for files dropped on an
        editor and scripted loads: resets the meters, holds the audio-file mutex; a file that
        did not load is closed again. */
    void openAudioFiles (const juce::StringArray& paths);
    /** Unloads a loaded file under the audio-file mutex and resets the meters. */
    void closeAudioFile();
    LoudnessAudioFile& getAudioFile() noexcept { return *audioFile; }
    LoudnessAudioFilePlaybackState& getPlaybackState() noexcept { return *playbackState; }
    /** The processor mutex that guards the audio file; held around loadFiles and unload. */
    std::recursive_mutex& getAudioFileMutex() noexcept { return audioFileMutex; }

    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    /** On the message thread at once; from any other thread (or while earlier host changes wait
        for the message thread) the program is loaded by the message thread's next timer tick, in
        its place among the host's changes. An index outside the list is ignored. */
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    /** A restored state wins over every host change made before it: host values and programs
        still waiting for the message thread are dropped (those made after it are kept). */
    void setStateInformation (const void* data, int sizeInBytes) override;

    PluginParams& getParams() override { return loudness; }
    const PluginParams& getParams() const override { return loudness; }

    Loudness& getLoudness() noexcept { return loudness; }

    //==============================================================================
    // Host ↔ store traffic
    void applyHostParameter (int parameterIndex, float newValue) override;
    void hostParameterChanged (int parameterIndex, float newValue) override;
    bool isTransientParameter (int kind, int id) const override;
    void floatParameterChanged (int id, float oldValue, float newValue, bool silent) override;
    void intParameterChanged (int id, int oldValue, int newValue, bool silent) override;

    /** Host changes that would re-configure the engine or discard its measurements; when they
        arrive on another thread than the message thread they are applied by the timer. Host
        changes that come while others wait for the timer wait too, so that the timer applies
        them all in the order they came. */
    static bool isDeferredHostParameter (int kind, int id) noexcept;

    /** Re-ranges "lookaheadMs", "lookaheadMsV2" and "limiterLookaheadMs" to the look-ahead
        budget. On the message thread at once, from other threads at the next timer tick. */
    void updateLookaheadParameterRanges();
    /** One parameter; true when the host must be told its new normalised value. */
    bool updateLookaheadParameterRange (int id, int budgetSamples, float capMs, bool symmetric);
    /** The range of one look-ahead parameter for a budget: up to the budget in ms (at least one
        step), never beyond capMs, from the negative bound for a symmetric one. */
    juce::Range<float> getLookaheadRange (int id, int budgetSamples, float capMs, bool symmetric);
    /** The engine's range and value of one look-ahead parameter, on any thread. */
    void clampLookaheadToBudget (int id, int budgetSamples, float capMs, bool symmetric);

    /** Pushes the store's values to the host parameters: every one without a previous tree, else
        those whose property in the previous tree differs from the store. First-pass ids first. */
    void pushParametersToHost (const juce::ValueTree& previousTree);
    void pushParametersToHost() override { pushParametersToHost (juce::ValueTree()); }
    /** The same, marked so that nothing comes back into the store or the state tree. */
    void pushParametersToHostQuietly (const juce::ValueTree& previousTree = {});
    /** The old name of pushParametersToHostQuietly. */
    void applyParameterTreeToHostQuietly (const juce::ValueTree& previousTree = {}) { pushParametersToHostQuietly (previousTree); }

    void handleAsyncUpdate() override;

    //==============================================================================
    // Engine notifications
    void paramsAboutToReset (bool resetMain, bool resetStructural, bool silent) override;
    void paramsReset (bool resetMain, bool resetStructural, bool silent) override;
    void channelLayoutChanged (std::optional<juce::AudioChannelSet> layout) override;
    void latencyChanged (int latencySamples) override;
    void parametersChanged() override;
    void visualsChanged() override;
    void streamConfigurationChanged (int inputChannels, int outputChannels, double sampleRate, bool force) override;

    void interfacesChanging() override;
    void interfacesChanged() override;

    //==============================================================================
    // Editors
    EditorSet<LoudnessAudioProcessorEditor>& getEditorSet() noexcept { return editorSet; }
    /** Called by an editor's destructor. */
    void removeEditor (LoudnessAudioProcessorEditor* editor);
    /** Posts a command to every open editor (0 and 1 coalesced by the editors' pending flags).
        From another thread than the message thread the command waits for the timer. */
    void postCommandToEditors (int command);

    LoudnessGainChangeWriteFeature& getGainChangeWriter() noexcept { return *gainChangeWriter; }

    //==============================================================================
    // Capture runs
    PluginFrameRecorder& getFrameRecorder() noexcept { return frameRecorder; }
    /** Samples processed since the capture run began (the frame clock). */
    juce::int64 getCapturePosition() const noexcept { return capturePosition; }

    /** Replaces what openAudioFiles does with the files an editor was given (tests watch the
        drop path with it); an empty function restores loading into the audio-file player. */
    void setAudioFileOpener (std::function<void (const juce::StringArray&)> opener);

    //==============================================================================
    // Comparison slots (message thread)
    /** Captures the current parameters into a slot. */
    void storeABSlot (int index);
    /** Copies a whole slot, valid flag included. */
    void copyABSlot (int destination, int source);
    /** Applies a valid slot to the store; false, changing nothing, for an invalid slot. */
    bool recallABSlot (int index);
    /** Captures the active slot, recalls slot k and makes it the active one. */
    bool selectABSlot (int index);
    LoudnessABSlots& getABSlots() noexcept { return slots; }
    /** The active comparison slot (0 A, 1 B, 2 C), saved and restored with the state. */
    int getActiveState() const { return slots.getActiveSlot(); }
    PluginEditorState& getEditorState() noexcept { return editorState; }

    /** The message-thread work the timers do: published values, deferred host changes, ranges,
        commands and program loads. Tests call it instead of waiting for the timer. The timer
        applies a deferred host change (or program) only once it has waited a whole tick, so that
        a host that restores a state right after a change never finds the change loaded (and
        announced to it) in between; called without that, everything waiting is applied. */
    void runMessageThreadTasks (bool onlyChangesThatWaitedATick = false);

    /** The preset and theme collections the host programs come from. */
    LoudnessPresets<0>& getPresets();
    LoudnessPresets<1>& getThemes();

    std::recursive_mutex stateMutex;
    std::recursive_mutex prepareMutex;

private:
    static constexpr bool engineOwnsPresets = std::is_base_of_v<LoudnessPresets<0>, Loudness>
                                           && std::is_base_of_v<LoudnessPresets<1>, Loudness>;

    /** The engine's settings and collections, as long as the engine does not carry them itself. */
    class PresetCollections : public LoudnessPresetEngine
    {
    public:
        explicit PresetCollections (Loudness& e) : LoudnessPresetEngine (e), engine (e) {}
        void resetPresetParams (ResetExclusion exclusion) override { engine.resetParams (true, true, false, exclusion); }
        void enterPresetProcessingLock() override { locks.push_back (std::make_unique<LoudnessProcessingLock> (engine)); }
        void exitPresetProcessingLock() override { if (! locks.empty()) locks.pop_back(); }

    private:
        Loudness& engine;
        std::vector<std::unique_ptr<LoudnessProcessingLock>> locks;
    };

    void postCommandNow (int command);
    void loadProgram (int index);

    // Host changes handed to the message thread (any thread; atomics only, no allocation).
    void deferHostChange (int slot, float value) noexcept;
    void deferProgram (int index) noexcept;
    /** Applies the deferred host changes in the order they came (message thread). */
    void applyDeferredHostChanges (bool onlyChangesThatWaitedATick);
    /** Drops the deferred host changes made up to the given order number (under stateMutex). */
    void dropDeferredHostChanges (std::uint64_t upToOrder) noexcept;

    template <typename T>
    void processBlockWith (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, juce::int64 samplePosition,
                           bool bypassed, bool offline, int ownChannels);

    template <typename T>
    static juce::AudioBuffer<T> busView (juce::AudioBuffer<T>& buffer, int firstChannel, int channelCount);

    // What the state save and restore need of the processor.
    std::recursive_mutex& getStateMutex() override { return stateMutex; }
    PluginParams& getStateParams() override { return loudness; }
    PluginAudioParameterState& getStateParameterState() override { return *this; }
    PluginEditorState& getStateEditor() override { return editorState; }
    LoudnessABSlots& getStateSlots() override { return slots; }
    LoudnessPresets<0>* getStatePresets() override { return &getPresets(); }
    juce::ValueTree createSnapshotsTree() override;
    void restoreSnapshots (const juce::ValueTree& snapshots) override;
    void notifyStateParametersChanged() override { loudness.notifyParametersChanged(); }
    void reconfigureAfterStateRestore() override;
    void resetGainChangeWriter() override;

    //==============================================================================
    /** After a block in capture mode: starts the encoders and renders the frames now due. */
    void captureFrames (int numSamples);

    EditorSet<LoudnessAudioProcessorEditor> editorSet;
    PluginFrameRecorder frameRecorder;
    juce::int64 capturePosition = 0;
    Loudness loudness;
    std::unique_ptr<PresetCollections> presetCollections;

    // Host notification of re-ranged parameters.
    std::mutex hostNotifyMutex;
    bool parameterInfoPending = false;
    bool hostNotifyInProgress = false;
    bool acceptsHostNotify = true;
    std::atomic<bool> rangeNoticeRequestedByHost { false };

    // Work handed to the message thread.
    std::atomic<bool> rangesPending { false };
    std::atomic<int> pendingCommands { 0 };
    // Deferred host changes: each carries the order number it came with (0: none waits), the
    // program its order number above its index; deferredHostChanges counts them.
    std::atomic<std::uint64_t> lastHostChangeOrder { 0 };
    std::uint64_t lastOrderAtPreviousTick = 0; // message thread
    std::atomic<int> deferredHostChanges { 0 };
    std::atomic<std::uint64_t> pendingProgram { 0 };
    std::array<std::atomic<std::uint64_t>, 3 * 256> deferredHostOrder {};
    std::array<std::atomic<float>, 3 * 256> deferredHostValue {};

    std::unique_ptr<LoudnessGainChangeWriteFeature> gainChangeWriter;
    PluginEditorState editorState;
    LoudnessABSlots slots;
    std::function<void (const juce::StringArray&)> audioFileOpener;
    MessageThreadTicker messageThreadTimer;

    std::recursive_mutex audioFileMutex;
    std::unique_ptr<LoudnessAudioFile> audioFile;
    std::unique_ptr<LoudnessAudioFilePlaybackState> playbackState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessor)
};

} // namespace qel
