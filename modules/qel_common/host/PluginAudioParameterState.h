#pragma once

namespace qel
{

/** The number of float, int and bool parameter ids of a store. */
struct ParameterCounts
{
    int floats = PluginParams::numFloats;
    int ints = PluginParams::numInts;
    int bools = PluginParams::numBools;
};

/** The bridge between a parameter store and the host: registers one JUCE host parameter per
    host-visible store parameter, keeps store, host parameters and the parameter state tree in
    step in both directions without echoes, records the user's changes for undo, and copies the
    host values into the state tree and back for saving and restoring.

    Thread rules: host changes may arrive on any thread; only message-thread changes are mirrored
    into the state tree. The tree and the undo history are only touched under the tree lock, and
    no lock is held while a host parameter is set (which notifies the host). */
class PluginAudioParameterState : public juce::AudioProcessorParameter::Listener,
                                  public juce::ValueTree::Listener
{
public:
    /** Bit sets of the ids that are host-visible in this process. */
    struct RegisteredParameters
    {
        std::bitset<PluginParams::numFloats> floats;
        std::bitset<PluginParams::numInts> ints;
        std::bitset<PluginParams::numBools> bools;
    };

    PluginAudioParameterState (juce::AudioProcessor& processor, ParameterCounts counts);
    ~PluginAudioParameterState() override;

    //==============================================================================
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** Writes a host parameter's value into the store; the processor overrides it. */
    virtual void applyHostParameter (int parameterIndex, float newValue);
    /** Called last for every host value change, whoever caused it. */
    virtual void hostParameterChanged (int parameterIndex, float newValue);
    /** A transient parameter is never written into or read from the state tree.
        Kind codes: 0 int, 1 float, 2 bool. */
    virtual bool isTransientParameter (int kind, int id) const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==============================================================================
    /** Makes a new, empty state tree of the given type the parameter state tree. */
    void createStateTree (const juce::Identifier& type);

    /** Push a store value into the host parameter of the id. False when the id has no host
        parameter. A change is sent to the host only when the snapped value differs. */
    bool setHostFloat (int id, float value, bool silent);
    bool setHostInt (int id, int value, bool silent);
    bool setHostBool (int id, bool value, bool silent);

    /** Applies one state-tree property to the host parameter with that identifier; false when no
        host parameter has it. Transient parameters and values that are not finite are skipped. */
    bool applyTreeProperty (const juce::Identifier& name, const juce::var& value);

    /** Writes every host parameter's value into the state tree (before a save). */
    void storeParameterValues();

    /** Replaces the state tree from a saved state block and applies it to the host parameters.
        A block that does not parse or whose root has another type changes nothing. */
    void restoreState (const void* data, int sizeInBytes);

    /** A copy of the state tree, taken under the tree lock. */
    juce::ValueTree copyStateTree() const;

    /** The live state tree (a handle sharing its data). Read and change it only while holding
        getTreeLock(). */
    juce::ValueTree getStateTree() const { return valueTreeState.state; }

    /** Makes newTree the state tree when it has the state tree's type, under the tree lock; the
        undo history is cleared. Returns false, changing nothing, for a tree of another type. */
    bool replaceStateTree (const juce::ValueTree& newTree);

    /** The listener that mirrors tree changes to the host: writers that must not echo leave it out. */
    juce::ValueTree::Listener* getTreeListener() noexcept { return this; }

    /** The next recorded change starts a new undo transaction. */
    void resetUndoTransactionTime() noexcept { lastChangeTime = 0; }

    /** Marks a save or restore in progress on this thread for its lifetime: host changes made
        meanwhile are not mirrored into the state tree, and tree changes are not applied to the
        host parameters. Nests. */
    class ScopedStateOperation
    {
    public:
        explicit ScopedStateOperation (const PluginAudioParameterState& state) noexcept
            : setter (storingValuesOwner, &state) {}

    private:
        juce::ScopedValueSetter<const PluginAudioParameterState*> setter;
        JUCE_DECLARE_NON_COPYABLE (ScopedStateOperation)
    };

    bool undo();
    bool redo();

    //==============================================================================
    /** Host calls from the plug-in's own message thread. Inside a VST3 plug-in on Linux, JUCE
        serves timers and asynchronous updates on a thread of its own until the host offers its
        run loop (only while an editor is open), and JUCE 7.0.5's wrapper turns a parameter change
        notified on its message thread into IComponentHandler::performEdit (beginEdit, endEdit for
        gestures) at once (juce_VST3_Wrapper.cpp, JuceVST3EditController::paramChanged). On that
        thread the processor's own periodic writes (meters, gain-change writes, re-ranged values)
        therefore set the host parameter without a message; the value reaches the host from the
        next audio block, where the wrapper reports it as an output parameter change. Gestures are
        not opened there at all.

        True when a host notification on this thread must wait for the audio thread. */
    bool defersHostNotifications() const;

    /** Sets a host parameter to a normalised value and tells the host listeners, at once or, on
        the plug-in's own message thread, from the next audio block. This object's own
        bookkeeping (store, tree, undo) always runs at once on the calling thread. */
    void setHostValueNotifying (juce::AudioProcessorParameter& parameter, float normalisedValue);

    /** Sends a host parameter's current value to the host listeners again, under the rule above. */
    void resendHostValue (juce::AudioProcessorParameter& parameter);

    /** Opens or closes a change gesture with the host; on the plug-in's own message thread no
        gesture is opened. Returns whether the host was told. */
    bool beginHostGesture (juce::AudioProcessorParameter& parameter);
    bool endHostGesture (juce::AudioProcessorParameter& parameter);

    /** Audio thread, at the start of each block: sends the values that waited for it. Takes no
        lock of its own and allocates nothing. */
    void flushDeferredHostNotifications();

    /** Work the host asked for (a program it selected, a change of a parameter it automated)
        done on the plug-in's own message thread: its host notifications take the wrapper's
        usual way. Outside processing the wrapper has no other way to tell the host in time. */
    /** True while this thread does work the host asked for (see ScopedHostRequestedWork). */
    bool isDoingHostRequestedWork() const noexcept { return hostRequestedWorkOwner == this; }

    class ScopedHostRequestedWork
    {
    public:
        explicit ScopedHostRequestedWork (const PluginAudioParameterState& state) noexcept
            : setter (hostRequestedWorkOwner, &state) {}

    private:
        juce::ScopedValueSetter<const PluginAudioParameterState*> setter;
        JUCE_DECLARE_NON_COPYABLE (ScopedHostRequestedWork)
    };

    /** Changes the range of a registered float parameter at run time (the look-ahead parameters
        follow the look-ahead budget). The range object is changed in place, keeping its value
        functions, and never becomes empty: it spans at least one step. The store's clamp record
        follows, the store value is clamped into the new range, and the host is told. */
    bool setHostFloatRange (PluginParams& params, int id, float minimum, float maximum);

    //==============================================================================
    bool hasFloatParameter (int id) const noexcept;
    bool hasIntParameter (int id) const noexcept;
    bool hasBoolParameter (int id) const noexcept;

    /** The host parameter of an id; the caller makes sure it exists (has...Parameter). */
    juce::AudioParameterFloat& getFloatParameter (int id) const;
    juce::AudioParameterInt& getIntParameter (int id) const;
    juce::AudioParameterBool& getBoolParameter (int id) const;

    /** The host default of a float parameter in plain units, or the fallback without one. */
    float getHostFloatDefault (int id, float fallback) const;

    static bool isMeterCategory (juce::AudioProcessorParameter::Category category) noexcept;

    static bool isRegisteredFloat (int id) noexcept;
    static bool isRegisteredInt (int id) noexcept;
    static bool isRegisteredBool (int id) noexcept;

    /** The skewed, snapped range of a float host parameter. */
    static juce::NormalisableRange<float> createFloatRange (float minimum, float maximum, float interval, float skewCentre, bool symmetric);

    /** True while this thread applies this object's state tree to the host parameters (a restore
        or an undo step); other threads see false. */
    bool isApplyingTree() const noexcept { return applyingTreeOwner == this; }
    /** True while this thread writes the host values into the state tree. */
    bool isStoringValues() const noexcept { return storingValuesOwner == this; }

    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** Guards the state tree and the undo history. Whoever else changes the state tree holds it
        too, and never sets a host parameter while holding it. */
    juce::CriticalSection& getTreeLock() const noexcept { return treeLock; }

    /** The millisecond counter that groups changes into transactions (tests replace it). */
    void setMillisecondClock (std::function<juce::uint32()> clock);

    //==============================================================================
    /** Per-thread markers: the state whose store-to-host write is in progress on this thread (its
        host callbacks are not written back into the store), and the state whose change on this
        thread is silent (not recorded in the tree or the undo history). */
    static inline thread_local PluginAudioParameterState* currentHostWriter = nullptr;
    static inline thread_local PluginAudioParameterState* currentSilentWriter = nullptr;

    /** Sets both markers for its lifetime and puts the previous values back. */
    class ScopedWriterMarkers
    {
    public:
        ScopedWriterMarkers (PluginAudioParameterState* hostWriter, PluginAudioParameterState* silentWriter) noexcept
            : previousHost (currentHostWriter), previousSilent (currentSilentWriter)
        {
            currentHostWriter = hostWriter;
            currentSilentWriter = silentWriter;
        }

        ~ScopedWriterMarkers()
        {
            currentHostWriter = previousHost;
            currentSilentWriter = previousSilent;
        }

    private:
        PluginAudioParameterState* const previousHost;
        PluginAudioParameterState* const previousSilent;
        JUCE_DECLARE_NON_COPYABLE (ScopedWriterMarkers)
    };

protected:
    /** Creates and registers the host parameters of every host-visible id, in host order. The
        store must hold its defaults: they become the host defaults. */
    void registerParameters (PluginParams& params);

    /** The kind (0 int, 1 float, 2 bool) and id of a host index, looked up in the float, int and
        bool maps in that order; id -1 when no map knows the index. */
    struct HostIndexKind
    {
        int kind = 2;
        int id = -1;
    };

    HostIndexKind findKindAndId (int parameterIndex) const noexcept;

    juce::AudioProcessor& processor;

private:

    void addFloatParameter (PluginParams& params, int id, float minimum, float maximum, float interval, bool automatable, float skewCentre, bool symmetric);
    void addIntParameter (PluginParams& params, int id, int minimum, int maximum, bool automatable);
    void addBoolParameter (PluginParams& params, int id, bool automatable);
    static void recordHostIndex (std::vector<int>& map, int hostIndex, int id);

    static int lookUp (const std::vector<int>& map, int index) noexcept;
    void mirrorIntoTree (int parameterIndex, const HostIndexKind& found);
    void beginTransactionIfIdle (const juce::String& name);
    bool performUndoOrRedo (bool isUndo);
    void applyPending (std::vector<std::pair<juce::Identifier, juce::var>>& pending);

    static const RegisteredParameters& getRegisteredParameters();

    std::vector<juce::AudioParameterFloat*> floatParameters;
    std::vector<juce::AudioParameterInt*> intParameters;
    std::vector<juce::AudioParameterBool*> boolParameters;
    std::vector<int> floatIdByHostIndex, intIdByHostIndex, boolIdByHostIndex;

    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState valueTreeState;

    // Guards the state tree and the undo history.
    mutable juce::CriticalSection treeLock;
    // Tree properties that an undo or redo changed, applied once the tree lock is released.
    std::vector<std::pair<juce::Identifier, juce::var>>* pendingTreeChanges = nullptr;

    std::atomic<juce::uint32> lastChangeTime { 0 };
    std::function<juce::uint32()> millisecondClock { [] { return juce::Time::getMillisecondCounter(); } };

    // Host notifications that wait for the audio thread, one flag per host parameter index.
    std::unique_ptr<std::atomic<bool>[]> deferredNotifications;
    int deferredNotificationCount = 0;
    std::atomic<bool> anyDeferredNotification { false };

    static inline thread_local const PluginAudioParameterState* hostRequestedWorkOwner = nullptr;
    static inline thread_local const PluginAudioParameterState* applyingTreeOwner = nullptr;
    static inline thread_local const PluginAudioParameterState* storingValuesOwner = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PluginAudioParameterState)
};

} // namespace qel
