#pragma once

namespace qel
{

/** What the state readers and writers share: the store they work on and the host bridge that
    says which parameters are registered and holds their host values. */
class LoudnessStateSerializationCommon
{
public:
    LoudnessStateSerializationCommon (PluginParams& store, const PluginAudioParameterState& parameterState) noexcept
        : store (store), parameterState (parameterState) {}

protected:
    /** The value writeParameters writes for a registered id: the host parameter's plain value
        when there is one (fromStore false), else the store's value. */
    juce::var floatValue (int id, bool fromStore) const;
    juce::var intValue (int id, bool fromStore) const;
    juce::var boolValue (int id, bool fromStore) const;

    PluginParams& store;
    const PluginAudioParameterState& parameterState;
};

template <int N>
class LoudnessStateSerializationBase;

/** Reads and writes the parameters of the processor's state tree. */
template <>
class LoudnessStateSerializationBase<0> : public LoudnessStateSerializationCommon
{
public:
    using LoudnessStateSerializationCommon::LoudnessStateSerializationCommon;

    /** One attribute per registered parameter, floats, ints, bools in ascending id; the output
        parameters' attributes are removed. Notifies every tree listener but the given one. */
    void writeParameters (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude, juce::UndoManager* undoManager) const;

    /** Applies the tree's attributes to the store in two passes (the latency parameters first),
        then the legacy rules. Attributes that are absent or do not read as a usable number keep
        the current value; the output parameters are set to 0. */
    void readParameters (const juce::ValueTree& tree) const;

private:
    void readPass (const juce::ValueTree& tree, bool latencyPass) const;
};

/** Builds a free-standing tree of the store's values. */
template <>
class LoudnessStateSerializationBase<1> : public LoudnessStateSerializationCommon
{
public:
    using LoudnessStateSerializationCommon::LoudnessStateSerializationCommon;

    /** A tree of type "LoudnessParameterState" with an attribute per registered parameter, from
        the store; no output parameters. */
    juce::ValueTree createParameterStateTree() const;
};

/** "presetMatchHint" and "loadedPresetForcesLoadPresetRanges" from the preset collection. */
void writePresetHints (juce::ValueTree& tree, const LoudnessPresets<0>* presets, juce::ValueTree::Listener* listenerToExclude);

/** Reads the preset hints and the legacy "gainCorrection" into the store, and the legacy
    "loadPresetVisuals" (when false) and "loadPresetRanges" (when true) into the user settings,
    removing those two attributes from the tree. */
void readStateHints (juce::ValueTree& tree, PluginParams& store, LoudnessPresets<0>* presets);

} // namespace qel
