namespace qel
{

namespace
{
    constexpr int hostKindSlots = 256;

    int deferredSlot (int kind, int id) noexcept { return kind * hostKindSlots + id; }

    // A deferred program: its order number above the index bits.
    constexpr int programIndexBits = 24;
    constexpr std::uint64_t programIndexMask = (std::uint64_t (1) << programIndexBits) - 1;

    struct LookaheadRangeRule
    {
        int id;
        float capMs;
        bool symmetric;
    };

    constexpr LookaheadRangeRule lookaheadRangeRules[] {
        { 38, std::numeric_limits<float>::infinity(), false }, // "lookaheadMs"
        { 39, std::numeric_limits<float>::infinity(), true },  // "lookaheadMsV2"
        { 9, 40.0f, false },                                   // "limiterLookaheadMs"
    };

    bool isBudgetFloat (int id) noexcept { return (id >= 4 && id <= 7) || (id >= 135 && id <= 138); }
    bool isBudgetInt (int id) noexcept { return id == 1 || id == 28; }

    constexpr int commandBit (int command) noexcept { return 1 << command; }

    bool isMessageThread() { return juce::MessageManager::existsAndIsCurrentThread(); }

    // The processors alive in this process: the last one to go releases the shared title font,
    // so that in a plug-in it never outlives the host's use of JUCE.
    std::atomic<int> liveProcessors { 0 };
} // namespace

//==============================================================================
LoudnessAudioProcessor::LoudnessAudioProcessor (const char* processorIdentifier)
    : PluginAudioProcessor (makeBusesWithSidechain(), ParameterCounts {})
{
    ++liveProcessors;

    if constexpr (! engineOwnsPresets)
        presetCollections = std::make_unique<PresetCollections> (loudness);

    // The interface row: engine, theme, this processor; registers as store and engine listener.
    interfacesChanging();
    LoudnessInterfaceRow::engine = &loudness;
    LoudnessInterfaceRow::theme = &loudness.getTheme();
    LoudnessInterfaceRow::processor = this;
    interfacesChanged();

    createStateTree (makeIdentifier (processorIdentifier));
    registerParameters (loudness);

    // The reset captures all three comparison slots from the defaults (paramsReset); the user's
    // default preset applied after it is not captured, so the slots keep the defaults.
    loudness.resetParams (true, true, true);
    getPresets().applyDefaultPreset();
    loudness.getTheme().setColoursFromParameters (loudness);
    loudness.editorOpen = false;

    storeParameterValues();
    getUndoManager().clearUndoHistory();

    audioFile = std::make_unique<LoudnessAudioFile> (*this);
    playbackState = std::make_unique<LoudnessAudioFilePlaybackState> (*this);

    gainChangeWriter = std::make_unique<LoudnessGainChangeWriteFeature> (*this, *this, &loudness);
    gainChangeWriter->resetAndWriteZero();
    gainChangeWriter->start();

    messageThreadTimer.start (16, [this] { runMessageThreadTasks (true); });
}

LoudnessAudioProcessor::~LoudnessAudioProcessor()
{
    messageThreadTimer.stop();

    {
        const std::lock_guard lock (audioFileMutex);
        audioFile->unload (playbackState.get());
    }
    audioFile.reset();
    playbackState.reset();

    gainChangeWriter.reset(); // ends an open gesture and writes 0

    // No host notification starts from now on; one running on the message thread is waited for
    // (without taking the message manager's lock, which the message thread may be waiting for).
    {
        std::lock_guard lock (hostNotifyMutex);
        acceptsHostNotify = false;
    }
    for (;;)
    {
        {
            std::lock_guard lock (hostNotifyMutex);
            if (! hostNotifyInProgress)
                break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    cancelPendingUpdate();

    interfacesChanging();
    LoudnessInterfaceRow::engine = nullptr;
    LoudnessInterfaceRow::theme = nullptr;
    LoudnessInterfaceRow::processor = nullptr;

    if (--liveProcessors == 0)
        releaseTitleFont();
}

//==============================================================================
void LoudnessAudioProcessor::interfacesChanging()
{
    if (auto* e = LoudnessInterfaceRow::engine)
    {
        e->removeListener (this);
        e->removeLoudnessListener (this);
    }
}

void LoudnessAudioProcessor::interfacesChanged()
{
    LoudnessInterfaceManager::interfacesChanged();

    if (auto* e = LoudnessInterfaceRow::engine)
    {
        e->addListener (this);
        e->addLoudnessListener (this);
    }
}

//==============================================================================
void LoudnessAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const ScopedHostCall hostCall (*this, ScopedHostCall::Kind::activation);
    const std::lock_guard lock (prepareMutex);

    const auto* input = getBus (true, 0);
    const auto* output = getBus (false, 0);
    const int inputChannels = input != nullptr ? input->getNumberOfChannels() : 0;
    const int outputChannels = output != nullptr ? output->getNumberOfChannels() : 0;

    loudness.prepare (sampleRate, maximumBlockSize, inputChannels, outputChannels);

    juce::AudioChannelSet layout;
    if (input != nullptr && inputChannels > 0)
        layout = input->getCurrentLayout();
    else if (output != nullptr)
        layout = output->getCurrentLayout();
    loudness.setChannelLayout (layout);

    loudness.notifyParametersChanged();
    loudness.notifyVisualsChanged();

    setProcessingActive (true);
}

void LoudnessAudioProcessor::releaseResources()
{
    const ScopedHostCall hostCall (*this, ScopedHostCall::Kind::activation);
    const std::lock_guard lock (prepareMutex);
    setProcessingActive (false);
}

bool LoudnessAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A host may ask about many layouts and rates while it sets the processor up, and the VST3
    // wrapper asks again for the layout it puts back: nothing is prepared here, the engine is
    // prepared for the layout the host chose in prepareToPlay. The wrapper asks after
    // setupProcessing gave it the rate, and some hosts (JUCE's) read the latency before they
    // activate the processor: they read the one the activation will give, which the engine
    // tells without preparing or allocating.
    if (wrapperType == wrapperType_VST3 && ! isProcessingActive() && getSampleRate() > 0.0)
    {
        auto& self = *const_cast<LoudnessAudioProcessor*> (this);
        self.reportLatency (self.loudness.getLatencyOncePrepared (getSampleRate())); // inactive: kept for the host to read
    }

    return PluginAudioProcessor::isBusesLayoutSupported (layouts);
}

//==============================================================================
template <typename T>
juce::AudioBuffer<T> LoudnessAudioProcessor::busView (juce::AudioBuffer<T>& buffer, int firstChannel, int channelCount)
{
    // Never reaches past the host buffer's channels, whatever the bus layout claims.
    const int available = buffer.getNumChannels();
    const int first = juce::jlimit (0, available, firstChannel);
    const int count = juce::jlimit (0, available - first, channelCount);

    if (count == 0)
    {
        static T* const noChannels[1] { nullptr };
        return juce::AudioBuffer<T> (const_cast<T**> (noChannels), 0, buffer.getNumSamples());
    }

    return juce::AudioBuffer<T> (buffer.getArrayOfWritePointers() + first, count, buffer.getNumSamples());
}

template <typename T>
void LoudnessAudioProcessor::processBlockImpl (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, juce::int64 samplePosition,
                                               bool bypassed, bool offline)
{
    processBlockWith (buffer, midi, samplePosition, bypassed, offline, -1);
}

void LoudnessAudioProcessor::renderOfflineBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::int64 samplePosition)
{
    processBlockWith (buffer, midi, samplePosition, false, true, buffer.getNumChannels());
}

template <typename T>
void LoudnessAudioProcessor::processBlockWith (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, juce::int64 samplePosition,
                                               bool bypassed, bool offline, int ownChannels)
{
    juce::ignoreUnused (midi);
    const juce::ScopedNoDenormals noDenormals;

    // Values the plug-in's own message thread could not tell the host reach it from here.
    flushDeferredHostNotifications();

    // File playback (non-realtime or a fade running) and offline renders play offline.
    const bool renderOffline = offline || isNonRealtime()
                            || (playbackState != nullptr && playbackState->getState() != AudioFadeState::idle);

    // Host transport.
    std::optional<double> hostTempo;
    bool hostHasTime = false;
    bool hostPlaying = false;
    juce::int64 hostTime = -1;

    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            if (const auto bpm = position->getBpm())
                hostTempo = *bpm;
            if (const auto time = position->getTimeInSamples())
            {
                hostHasTime = true;
                hostTime = *time;
            }
            hostPlaying = position->getIsPlaying();
        }
    }

    loudness.setBpm (loudness.getTempoForBlock (hostTempo));

    const bool playing = hostHasTime && hostPlaying;
    const juce::int64 position = playing ? hostTime : samplePosition;

    if (playing || position != -1)
        loudness.setPlaybackState (renderOffline ? 3 : 2);
    else
        loudness.setPlaybackState (1);

    // Bus views alias the host buffer; nothing is copied. An offline render of the audio file
    // hands the file's channels as the whole buffer.
    const bool ownLayout = ownChannels >= 0;
    const int mainInputChannels = ownLayout ? ownChannels : getChannelCountOfBus (true, 0);
    const int mainOutputChannels = ownLayout ? ownChannels : getChannelCountOfBus (false, 0);
    auto input = busView (buffer, ownLayout ? 0 : getChannelIndexInProcessBlockBuffer (true, 0, 0), mainInputChannels);
    auto output = busView (buffer, ownLayout ? 0 : getChannelIndexInProcessBlockBuffer (false, 0, 0), mainOutputChannels);

    const bool useSidechainBus = loudness.getBool (paramIds::bools::sidechain) && ! ownLayout;
    auto sidechain = useSidechainBus
                         ? (getBusCount (true) > 1 ? busView (buffer, getChannelIndexInProcessBlockBuffer (true, 1, 0), getChannelCountOfBus (true, 1))
                                                   : busView (buffer, 0, 0))
                         : busView (buffer, ownLayout ? 0 : getChannelIndexInProcessBlockBuffer (true, 0, 0), mainInputChannels);

    const int inputChannels = juce::jmin (loudness.getInputChannelCount(), input.getNumChannels());
    const int outputChannels = juce::jmin (loudness.getOutputChannelCount(), output.getNumChannels());

    loudness.processBlock (loudness.getOwnContext(), true, inputChannels, outputChannels,
                           input, sidechain, output, position, bypassed);

    if (gainChangeWriter != nullptr)
        gainChangeWriter->pushGainChange (loudness.getLatestGain(), buffer.getNumSamples() - 1, playing);

    if (isCaptureMode())
        captureFrames (buffer.getNumSamples());
}

void LoudnessAudioProcessor::captureFrames (int numSamples)
{
    capturePosition += numSamples;

    if (frameRecorder.videoWrite)
        frameRecorder.start (getCaptureName(), [] (int type) { return getCaptureTypeSuffix (type); });

    // The first open editor that is ready renders the frames. The set is not locked meanwhile:
    // rendering runs the message loop, where the editor's refreshes reach the set again. The
    // editor is followed by a safe pointer in case it closes while a frame is awaited.
    auto* first = editorSet.findFirst ([] (LoudnessAudioProcessorEditor* e) { return e->isReadyForCaptureFrames(); });
    if (first == nullptr)
        return;

    const juce::Component::SafePointer<LoudnessAudioProcessorEditor> editor (first);
    frameRecorder.captureDueFrames (
        getSampleRate() > 0.0 ? getSampleRate() : loudness.getSampleRate(), capturePosition,
        [this, editor]
        {
            if (editor == nullptr)
                return;
            editor->setCaptureFrameIndex ((int) frameRecorder.frameIndex);
            editor->renderFrameAndWait (10000);
        },
        [editor] (int type) -> std::optional<juce::Image>
        {
            if (editor == nullptr)
                return std::nullopt;
            auto image = editor->getCaptureImage (type);
            if (! image.isValid())
                return std::nullopt;
            return image;
        });
}

template void LoudnessAudioProcessor::processBlockImpl<float> (juce::AudioBuffer<float>&, juce::MidiBuffer&, juce::int64, bool, bool);
template void LoudnessAudioProcessor::processBlockImpl<double> (juce::AudioBuffer<double>&, juce::MidiBuffer&, juce::int64, bool, bool);

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { processBlockImpl (buffer, midi, -1, false, false); }
void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) { processBlockImpl (buffer, midi, -1, false, false); }
void LoudnessAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { processBlockImpl (buffer, midi, -1, true, false); }
void LoudnessAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) { processBlockImpl (buffer, midi, -1, true, false); }

//==============================================================================
juce::AudioProcessorEditor* LoudnessAudioProcessor::createEditor()
{
    // The size the processor remembers (its state's, or the last editor's).
    auto* editor = new LoudnessAudioProcessorEditor (*this, editorState.getEditorWidth(), editorState.getEditorHeight());
    editorSet.insert (editor);
    loudness.editorOpen = true;
    return editor;
}

void LoudnessAudioProcessor::setAudioFileOpener (std::function<void (const juce::StringArray&)> opener)
{
    audioFileOpener = std::move (opener);
}

void LoudnessAudioProcessor::removeEditor (LoudnessAudioProcessorEditor* editor)
{
    loudness.editorOpen = editorSet.erase (editor);
}

void LoudnessAudioProcessor::postCommandNow (int command)
{
    editorSet.forEach ([command] (LoudnessAudioProcessorEditor* editor)
    {
        if (command == LoudnessAudioProcessorEditor::refreshCommand)
        {
            if (! editor->refreshPending.exchange (true))
                editor->postCommandMessage (command);
        }
        else if (command == LoudnessAudioProcessorEditor::relayoutCommand)
        {
            if (! editor->relayoutPending.exchange (true))
                editor->postCommandMessage (command);
        }
        else
        {
            editor->postCommandMessage (command);
        }
    });
}

void LoudnessAudioProcessor::postCommandToEditors (int command)
{
    if (isMessageThread())
    {
        postCommandNow (command);
        return;
    }

    // Posting a message allocates and locks the message queue: the timer posts it.
    pendingCommands.fetch_or (commandBit (command));
}

//==============================================================================
// Engine notifications
void LoudnessAudioProcessor::paramsAboutToReset (bool, bool, bool)
{
    if (audioFile == nullptr || audioFile->getState() == AudioFileState::empty)
        return;

    const std::lock_guard lock (audioFileMutex);
    audioFile->unload (playbackState.get());
}

//==============================================================================
void LoudnessAudioProcessor::openAudioFiles (const juce::StringArray& paths)
{
    if (audioFileOpener != nullptr)
    {
        audioFileOpener (paths);
        return;
    }

    loudness.resetMeters();

    bool loaded = false;
    {
        const std::lock_guard lock (audioFileMutex);
        audioFile->loadFiles (playbackState.get(), paths, true);
        loaded = audioFile->getState() > AudioFileState::loading;
    }

    if (loaded)
        loudness.notifyVisualsChanged();
    else
        closeAudioFile();
}

void LoudnessAudioProcessor::closeAudioFile()
{
    {
        const std::lock_guard lock (audioFileMutex);
        if (audioFile->getState() == AudioFileState::empty)
            return;
        audioFile->unload (playbackState.get());
    }
    loudness.resetMeters();
    loudness.notifyVisualsChanged();
}

void LoudnessAudioProcessor::paramsReset (bool, bool, bool)
{
    slots.captureAll (loudness, *this);
    postCommandToEditors (LoudnessAudioProcessorEditor::slotsCommand);
}

void LoudnessAudioProcessor::channelLayoutChanged (std::optional<juce::AudioChannelSet> layout)
{
    if (LoudnessInterfaceRow::engine != &loudness || ! layout.has_value() || layout->size() == 0)
        return;

    // A loaded file's playback follows a new layout (not while the file's own job runs).
    if (audioFile != nullptr && audioFile->getState() == AudioFileState::ready && playbackState != nullptr)
        audioFile->attachPlayback (playbackState.get(), layout);

    // Inside a plug-in the host owns the bus layout; only the standalone follows the engine.
    if (! isRunningAsApplication())
        return;

    const bool hasInput = getBusCount (true) > 0;
    if (getChannelLayoutOfBus (! hasInput ? false : true, 0) != *layout)
        setChannelLayoutOfBus (hasInput, 0, *layout);
}

void LoudnessAudioProcessor::latencyChanged (int latencySamples)
{
    reportLatency (latencySamples); // the host is told only when it differs, and only on its own threads
}

void LoudnessAudioProcessor::parametersChanged()
{
    postCommandToEditors (LoudnessAudioProcessorEditor::refreshCommand);
}

void LoudnessAudioProcessor::visualsChanged()
{
    postCommandToEditors (LoudnessAudioProcessorEditor::relayoutCommand);
    postCommandToEditors (LoudnessAudioProcessorEditor::refreshCommand);
}

void LoudnessAudioProcessor::streamConfigurationChanged (int, int, double, bool)
{
    updateLookaheadParameterRanges();
}

//==============================================================================
// Programs
namespace
{
    // The engine's own collections once it carries them, else the processor's.
    template <int Kind, typename Engine, typename Fallback>
    LoudnessPresets<Kind>& selectCollection (Engine& engine, Fallback* fallback)
    {
        if constexpr (std::is_base_of_v<LoudnessPresets<Kind>, Engine>)
            return static_cast<LoudnessPresets<Kind>&> (engine);
        else if constexpr (Kind == 0)
            return fallback->presets;
        else
            return fallback->themes;
    }
} // namespace

LoudnessPresets<0>& LoudnessAudioProcessor::getPresets() { return selectCollection<0> (loudness, presetCollections.get()); }
LoudnessPresets<1>& LoudnessAudioProcessor::getThemes() { return selectCollection<1> (loudness, presetCollections.get()); }

int LoudnessAudioProcessor::getNumPrograms()
{
    return std::max (1, LoudnessPresetPrograms::getNumPrograms (getPresets()));
}

int LoudnessAudioProcessor::getCurrentProgram()
{
    return LoudnessPresetPrograms::getCurrentProgram (getPresets());
}

void LoudnessAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= LoudnessPresetPrograms::getNumPrograms (getPresets()))
        return;

    // Loaded by the timer in its place among host changes that wait for it.
    if (! isMessageThread() || deferredHostChanges.load() > 0)
    {
        deferProgram (index);
        return;
    }

    loadProgram (index);
}

void LoudnessAudioProcessor::loadProgram (int index)
{
    LoudnessPresetPrograms::setCurrentProgram (getPresets(), getThemes(), index);
    loudness.notifyVisualsChanged();
}

const juce::String LoudnessAudioProcessor::getProgramName (int index)
{
    if (index < 0 || index >= LoudnessPresetPrograms::getNumPrograms (getPresets()))
        return {};
    return LoudnessPresetPrograms::getProgramName (getPresets(), index);
}

void LoudnessAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    if (index < 0 || index >= LoudnessPresetPrograms::getNumPrograms (getPresets()))
        return;
    LoudnessPresetPrograms::changeProgramName (getPresets(), index, newName);
}

//==============================================================================
// State: the parameter state tree as JUCE's XML block.
void LoudnessAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const ScopedHostCall hostCall (*this, ScopedHostCall::Kind::call);
    LoudnessProcessorState::save (*this, destData);
}

void LoudnessAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const ScopedHostCall hostCall (*this, ScopedHostCall::Kind::call);

    // Host changes made before the restore and still waiting for the message thread would undo
    // it when the timer applies them: they are dropped. The timer applies them under the state
    // mutex, so none is half applied meanwhile; those made during the restore are kept.
    const std::lock_guard lock (stateMutex);
    const auto restoreOrder = lastHostChangeOrder.load();
    if (LoudnessProcessorState::restore (*this, data, sizeInBytes))
    {
        dropDeferredHostChanges (restoreOrder);

        // The host's program follows the restored values, not a program it loaded before.
        getPresets().findMatchingIndex();
    }
}

juce::ValueTree LoudnessAudioProcessor::createSnapshotsTree()
{
    juce::ValueTree tree (LoudnessSnapshots::typeSnapshots);
    const std::lock_guard lock (loudness.getSnapshotsMutex());
    auto& snapshots = loudness.getSnapshots();
    return snapshots.toValueTree (tree, snapshots.getPreparedChannelCount(), {});
}

void LoudnessAudioProcessor::restoreSnapshots (const juce::ValueTree& snapshotsTree)
{
    const std::lock_guard lock (loudness.getSnapshotsMutex());
    loudness.getSnapshots().fromValueTree (snapshotsTree, {});
}

void LoudnessAudioProcessor::reconfigureAfterStateRestore()
{
    loudness.configure (loudness.getInputChannelCount(), loudness.getOutputChannelCount(), getSampleRate(), true);
}

void LoudnessAudioProcessor::resetGainChangeWriter()
{
    if (gainChangeWriter != nullptr)
        gainChangeWriter->resetAndWriteZero();
}

//==============================================================================
// Comparison slots
void LoudnessAudioProcessor::storeABSlot (int index)
{
    slots.store (index, loudness, *this);
}

void LoudnessAudioProcessor::copyABSlot (int destination, int source)
{
    slots.copy (destination, source);
}

bool LoudnessAudioProcessor::recallABSlot (int index)
{
    if (! slots.recall (index, loudness, *this))
        return false;

    resetGainChangeWriter();
    return true;
}

bool LoudnessAudioProcessor::selectABSlot (int index)
{
    if (! slots.select (index, loudness, *this))
        return false;

    resetGainChangeWriter();
    postCommandToEditors (LoudnessAudioProcessorEditor::refreshCommand);
    return true;
}

//==============================================================================
// Host ↔ store
bool LoudnessAudioProcessor::isDeferredHostParameter (int kind, int id) noexcept
{
    switch (kind)
    {
        case 1: return id >= 135 && id <= 138;                       // attack budget: re-configures
        case 0: return id == 9 || id == 10 || id == 28 || id == 41   // loudness type, attack units, phase mode
                    || (id >= 65 && id <= 67);                       // timing mode
        case 2: return id == 40 || id == 41 || id == 60;
        default: return false;
    }
}

bool LoudnessAudioProcessor::isTransientParameter (int kind, int id) const
{
    return kind == 1 && Loudness::isTransientParamFloat (id);
}

void LoudnessAudioProcessor::applyHostParameter (int parameterIndex, float newValue)
{
    const auto found = findKindAndId (parameterIndex);
    if (found.id < 0)
        return;

    const bool structural = (found.kind == 1 && loudness.isLatencyDeferredFloat (found.id))
                         || (found.kind == 0 && loudness.isLatencyDeferredInt (found.id))
                         || (found.kind == 2 && loudness.isLatencyDeferredBool (found.id));

    // Host automation never changes the block size, the look-ahead budget or delay compensation;
    // undo and redo of the parameter state (and a state restore) do.
    if (structural && ! isApplyingTree())
        return;

    const bool silent = currentSilentWriter == static_cast<PluginAudioParameterState*> (this);

    // Heavy changes off the message thread wait for the timer, and so does every host change
    // that comes while others wait, so that all are applied in the order they came. (Undo and
    // redo of the parameter state are no host changes.)
    const bool heavyOffThread = isDeferredHostParameter (found.kind, found.id) && ! isMessageThread();
    const bool behindWaiting = deferredHostChanges.load() > 0 && ! isApplyingTree();

    if (! silent && (heavyOffThread || behindWaiting) && found.id < hostKindSlots)
    {
        deferHostChange (deferredSlot (found.kind, found.id), newValue);
        return;
    }

    writeHostValueToStore (found.kind, found.id, newValue, silent);
}

void LoudnessAudioProcessor::deferHostChange (int slot, float value) noexcept
{
    // Counted before it can be seen, so the count never falls below what waits.
    ++deferredHostChanges;
    deferredHostValue[(size_t) slot].store (value);
    if (deferredHostOrder[(size_t) slot].exchange (++lastHostChangeOrder) != 0)
        --deferredHostChanges; // replaces a value of the same parameter, which kept its count
}

void LoudnessAudioProcessor::deferProgram (int index) noexcept
{
    if ((std::uint64_t) index > programIndexMask)
        return;

    ++deferredHostChanges;
    if (pendingProgram.exchange ((++lastHostChangeOrder << programIndexBits) | (std::uint64_t) index) != 0)
        --deferredHostChanges;
}

void LoudnessAudioProcessor::applyDeferredHostChanges (bool onlyChangesThatWaitedATick)
{
    if (deferredHostChanges.load() <= 0)
        return;

    // A restore on a host thread drops what it overrides; what stays waits for the next tick.
    const std::unique_lock lock (stateMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return;

    // The timer takes what came before its previous tick.
    const auto newest = onlyChangesThatWaitedATick ? lastOrderAtPreviousTick : std::numeric_limits<std::uint64_t>::max();
    lastOrderAtPreviousTick = lastHostChangeOrder.load();

    // What waits, in the order it came; the program is the entry after the parameter slots.
    constexpr int programEntry = (int) std::tuple_size_v<decltype (deferredHostOrder)>;
    std::array<std::pair<std::uint64_t, int>, (size_t) programEntry + 1> waiting;
    size_t count = 0;

    for (int slot = 0; slot < programEntry; ++slot)
        if (const auto order = deferredHostOrder[(size_t) slot].load(); order != 0 && order <= newest)
            waiting[count++] = { order, slot };

    const auto program = pendingProgram.load();
    if (program != 0 && (program >> programIndexBits) <= newest)
        waiting[count++] = { program >> programIndexBits, programEntry };

    std::sort (waiting.begin(), waiting.begin() + (std::ptrdiff_t) count);

    const ScopedHostRequestedWork hostRequested (*this);

    for (size_t i = 0; i < count; ++i)
    {
        // An entry the host replaced meanwhile is applied in its new place, at the next tick.
        const auto [order, slot] = waiting[i];

        if (slot == programEntry)
        {
            auto expected = program;
            if (! pendingProgram.compare_exchange_strong (expected, 0))
                continue;
            loadProgram ((int) (program & programIndexMask));
        }
        else
        {
            auto expected = order;
            if (! deferredHostOrder[(size_t) slot].compare_exchange_strong (expected, 0))
                continue;

            // The value the host set: its parameter may hold another one by now (a program
            // loaded before it moves it).
            const int kind = slot / hostKindSlots, id = slot % hostKindSlots;
            const float value = deferredHostValue[(size_t) slot].load();
            if (kind == 1 && hasFloatParameter (id))
                loudness.setFloat (id, getFloatParameter (id).convertFrom0to1 (value), false);
            else if (kind == 2 && hasBoolParameter (id))
                loudness.setBool (id, value >= 0.5f, false);
            else
                writeHostValueToStore (kind, id, value, false); // ints round the value set
        }

        --deferredHostChanges;
    }
}

void LoudnessAudioProcessor::dropDeferredHostChanges (std::uint64_t upToOrder) noexcept
{
    for (auto& slot : deferredHostOrder)
    {
        for (auto order = slot.load(); order != 0 && order <= upToOrder;)
        {
            if (slot.compare_exchange_weak (order, 0))
            {
                --deferredHostChanges;
                break;
            }
        }
    }

    for (auto program = pendingProgram.load(); program != 0 && (program >> programIndexBits) <= upToOrder;)
    {
        if (pendingProgram.compare_exchange_weak (program, 0))
        {
            --deferredHostChanges;
            break;
        }
    }
}

void LoudnessAudioProcessor::hostParameterChanged (int parameterIndex, float)
{
    if (currentSilentWriter == static_cast<PluginAudioParameterState*> (this))
        return;

    auto* parameter = getParameters()[parameterIndex];
    if (parameter == nullptr || isMeterCategory (parameter->getCategory()))
        return;

    const auto found = findKindAndId (parameterIndex);
    if (found.kind == 1 && Loudness::isTransientParamFloat (found.id))
        return;

    loudness.notifyParametersChanged();
}

void LoudnessAudioProcessor::floatParameterChanged (int id, float, float newValue, bool silent)
{
    if (setHostFloat (id, newValue, silent) && isBudgetFloat (id))
        updateLookaheadParameterRanges();
}

void LoudnessAudioProcessor::intParameterChanged (int id, int, int newValue, bool silent)
{
    if (setHostInt (id, newValue, silent) && isBudgetInt (id))
        updateLookaheadParameterRanges();
}

//==============================================================================
// Look-ahead parameter ranges
void LoudnessAudioProcessor::updateLookaheadParameterRanges()
{
    const int budget = loudness.getLookaheadBudget();

    // A state restore re-ranges the host parameters at once on its own thread: it restores the
    // budget before the look-ahead values and then pushes every value to the host, which would
    // snap a restored look-ahead into the old, narrower host range and write it back.
    if (! isMessageThread() && ! isStoringValues())
    {
        // A host parameter's range is read by the host's and the GUI's threads: only the
        // message thread changes it. The engine's own ranges are atomic, so its look-ahead
        // values follow the budget at once, before any audio runs with the new budget.
        for (const auto& rule : lookaheadRangeRules)
            clampLookaheadToBudget (rule.id, budget, rule.capMs, rule.symmetric);

        rangesPending.store (true);
        return;
    }

    bool tellHost = false;

    for (const auto& rule : lookaheadRangeRules)
        tellHost = updateLookaheadParameterRange (rule.id, budget, rule.capMs, rule.symmetric) || tellHost;

    if (! tellHost)
        return;

    bool post = false;
    {
        std::lock_guard lock (hostNotifyMutex);
        post = acceptsHostNotify && ! parameterInfoPending;
        parameterInfoPending = true;
    }

    // The host is told the re-ranged values later; when the host asked for the change (a program
    // it selected), that telling belongs to its request.
    if (isDoingHostRequestedWork())
        rangeNoticeRequestedByHost.store (true);

    if (post)
        triggerAsyncUpdate();
}

juce::Range<float> LoudnessAudioProcessor::getLookaheadRange (int id, int budgetSamples, float capMs, bool symmetric)
{
    const float sampleRate = std::max (1.0f, loudness.getSampleRate());
    const float interval = getFloatParameter (id).range.interval;
    const float budgetMs = (float) std::max (budgetSamples, 0) / sampleRate * 1000.0f;

    const float upper = std::min (std::max (budgetMs, interval), capMs);
    return { symmetric ? -upper : 0.0f, upper };
}

void LoudnessAudioProcessor::clampLookaheadToBudget (int id, int budgetSamples, float capMs, bool symmetric)
{
    if (! hasFloatParameter (id))
        return;

    const auto range = getLookaheadRange (id, budgetSamples, capMs, symmetric);
    loudness.setFloatRange (id, range.getStart(), range.getEnd(), std::max (getFloatParameter (id).range.interval, 0.0f));
    loudness.setFloat (id, loudness.getFloat (id)); // clamps into the new range
}

bool LoudnessAudioProcessor::updateLookaheadParameterRange (int id, int budgetSamples, float capMs, bool symmetric)
{
    if (! hasFloatParameter (id))
        return false;

    auto& parameter = getFloatParameter (id);
    const float interval = parameter.range.interval;
    const auto range = getLookaheadRange (id, budgetSamples, capMs, symmetric);
    const float upper = range.getEnd();
    const float lower = range.getStart();

    const float oldPlain = parameter.get();
    const float oldNormalised = static_cast<juce::AudioProcessorParameter&> (parameter).getValue();

    setHostFloatRange (loudness, id, lower, upper);
    loudness.setFloatRange (id, lower, upper, std::max (interval, 0.0f));
    loudness.setFloat (id, loudness.getFloat (id)); // clamps into the new range; moves the host value when it changed

    return parameter.get() == oldPlain && static_cast<juce::AudioProcessorParameter&> (parameter).getValue() != oldNormalised;
}

void LoudnessAudioProcessor::handleAsyncUpdate()
{
    {
        std::lock_guard lock (hostNotifyMutex);
        if (! acceptsHostNotify)
            return;
        hostNotifyInProgress = true;
    }
    {
        std::lock_guard lock (hostNotifyMutex);
        parameterInfoPending = false;
    }

    {
        const ScopedWriterMarkers markers (this, this);
        std::optional<ScopedHostRequestedWork> hostRequested;
        if (rangeNoticeRequestedByHost.exchange (false))
            hostRequested.emplace (*this);

        for (const auto& rule : lookaheadRangeRules)
        {
            if (hasFloatParameter (rule.id))
            {
                resendHostValue (getFloatParameter (rule.id));
            }
        }
    }

    std::lock_guard lock (hostNotifyMutex);
    hostNotifyInProgress = false;
}

//==============================================================================
void LoudnessAudioProcessor::pushParametersToHost (const juce::ValueTree& previousTree)
{
    const bool compare = previousTree.isValid();

    auto isDue = [&] (const char* identifier, const juce::var& storeValue)
    {
        if (! compare)
            return true;
        const juce::Identifier name (juce::String::fromUTF8 (identifier));
        return previousTree.hasProperty (name) && ! (previousTree.getProperty (name) == storeValue);
    };

    for (const bool firstPass : { true, false })
    {
        for (int id = 0; id < PluginParams::numFloats; ++id)
        {
            if (! hasFloatParameter (id) || loudness.isLatencyFloat (id) != firstPass)
                continue;
            const float value = loudness.getFloat (id);
            if (! isDue (getFloatParamId (id), (double) value))
                continue;
            auto& parameter = getFloatParameter (id);
            const auto& range = parameter.getNormalisableRange();
            setHostValueNotifying (parameter, range.convertTo0to1 (range.snapToLegalValue (value)));
        }

        for (int id = 0; id < PluginParams::numInts; ++id)
        {
            if (! hasIntParameter (id) || loudness.isLatencyInt (id) != firstPass)
                continue;
            const int value = loudness.getInt (id);
            if (! isDue (getIntParamId (id), value))
                continue;
            auto& parameter = getIntParameter (id);
            setHostValueNotifying (parameter, parameter.convertTo0to1 ((float) value));
        }

        for (int id = 0; id < PluginParams::numBools; ++id)
        {
            if (! hasBoolParameter (id) || loudness.isLatencyBool (id) != firstPass)
                continue;
            const bool value = loudness.getBool (id);
            if (! isDue (getBoolParamId (id), value))
                continue;
            setHostValueNotifying (getBoolParameter (id), value ? 1.0f : 0.0f);
        }
    }
}

void LoudnessAudioProcessor::pushParametersToHostQuietly (const juce::ValueTree& previousTree)
{
    const ScopedWriterMarkers markers (this, this);
    pushParametersToHost (previousTree);
}

//==============================================================================
void LoudnessAudioProcessor::runMessageThreadTasks (bool onlyChangesThatWaitedATick)
{
    loudness.flushPublishedValues();
    loudness.applyDeferredWork();

    applyDeferredHostChanges (onlyChangesThatWaitedATick);

    if (rangesPending.exchange (false))
        updateLookaheadParameterRanges();

    const int commands = pendingCommands.exchange (0);
    for (const int command : { (int) LoudnessAudioProcessorEditor::slotsCommand,
                               (int) LoudnessAudioProcessorEditor::relayoutCommand,
                               (int) LoudnessAudioProcessorEditor::refreshCommand })
        if ((commands & commandBit (command)) != 0)
            postCommandNow (command);

    // A latency change that waited for a thread of the host's (this one, when the host runs it).
    deliverPendingLatencyChange();
}

} // namespace qel
