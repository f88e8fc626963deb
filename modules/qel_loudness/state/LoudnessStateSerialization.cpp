/*
 * Moves parameter values between the store, the host parameters and a state tree, and carries a
 * few extra preset and settings entries along. Writing to the processor's tree prefers the host
 * parameter's value, while the standalone parameter tree is built purely from the store. Reading
 * goes to the store alone, in two passes followed by the legacy migration, so the caller has to
 * push the values to the host afterwards.
 */
namespace qel
{

//==============================================================================
juce::var LoudnessStateSerializationCommon::floatValue (int id, bool fromStore) const
{
    // The store answers when the caller asks for it, and also when the id has no host parameter.
    if (! fromStore && parameterState.hasFloatParameter (id))
        return (double) parameterState.getFloatParameter (id).get();
    return (double) store.getFloat (id);
}

juce::var LoudnessStateSerializationCommon::intValue (int id, bool fromStore) const
{
    if (! fromStore && parameterState.hasIntParameter (id))
    {
        auto& parameter = parameterState.getIntParameter (id);
        // The host side holds a normalised 0 to 1 value, so it is mapped back to the parameter's
        // range first.
        const float plain = parameter.getNormalisableRange().convertFrom0to1 (static_cast<const juce::AudioProcessorParameter&> (parameter).getValue());
        // Rounding matters because the mapping is done in float: 2.9999998 has to give 3, where a
        // plain cast would give 2.
        return (int) std::nearbyint (plain);
    }
    return store.getInt (id);
}

juce::var LoudnessStateSerializationCommon::boolValue (int id, bool fromStore) const
{
    if (! fromStore && parameterState.hasBoolParameter (id))
        return static_cast<const juce::AudioProcessorParameter&> (parameterState.getBoolParameter (id)).getValue() >= 0.5f;
    return store.getBool (id);
}

//==============================================================================
void LoudnessStateSerializationBase<0>::writeParameters (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude,
                                                         juce::UndoManager* undoManager) const
{
    for (int id = 0; id < PluginParams::numFloats; ++id)
    {
        if (! PluginAudioParameterState::isRegisteredFloat (id))
            continue;

        const juce::Identifier name (juce::String::fromUTF8 (getFloatParamId (id)));

        // A transient float is removed instead of skipped, so a value that arrived with an older
        // tree does not survive the next save.
        if (Loudness::isTransientParamFloat (id))
        {
            if (tree.hasProperty (name))
                tree.removeProperty (name, undoManager);
            continue;
        }

        // Excluding the given listener keeps it from being called back for a change that only
        // mirrors values already in effect.
        tree.setPropertyExcludingListener (listenerToExclude, name, floatValue (id, false), undoManager);
    }

    for (int id = 0; id < PluginParams::numInts; ++id)
        if (PluginAudioParameterState::isRegisteredInt (id))
            tree.setPropertyExcludingListener (listenerToExclude, juce::Identifier (juce::String::fromUTF8 (getIntParamId (id))),
                                               intValue (id, false), undoManager);

    for (int id = 0; id < PluginParams::numBools; ++id)
        if (PluginAudioParameterState::isRegisteredBool (id))
            tree.setPropertyExcludingListener (listenerToExclude, juce::Identifier (juce::String::fromUTF8 (getBoolParamId (id))),
                                               boolValue (id, false), undoManager);
}

// Visits each registered parameter whose latency flag equals latencyPass. Calling it once with
// true and once with false therefore covers every registered parameter exactly once.
void LoudnessStateSerializationBase<0>::readPass (const juce::ValueTree& tree, bool latencyPass) const
{
    for (int id = 0; id < PluginParams::numFloats; ++id)
    {
        if (! PluginAudioParameterState::isRegisteredFloat (id) || store.isLatencyFloat (id) != latencyPass)
            continue;

        if (Loudness::isTransientParamFloat (id))
        {
            // Whatever the tree holds for a transient float is ignored; restoring resets it to 0.
            store.setFloat (id, 0.0f, true);
            continue;
        }

        float value = 0.0f;
        // When the conversion fails, the store keeps its present value, so an unusable entry does
        // not reset the parameter.
        if (PluginStateValues::toFloat (tree.getProperty (juce::Identifier (juce::String::fromUTF8 (getFloatParamId (id)))), value))
            store.setFloat (id, value, true);
    }

    for (int id = 0; id < PluginParams::numInts; ++id)
    {
        if (! PluginAudioParameterState::isRegisteredInt (id) || store.isLatencyInt (id) != latencyPass)
            continue;

        int value = 0;
        if (PluginStateValues::toInt (tree.getProperty (juce::Identifier (juce::String::fromUTF8 (getIntParamId (id)))), value))
            store.setInt (id, value, true);
    }

    for (int id = 0; id < PluginParams::numBools; ++id)
    {
        if (! PluginAudioParameterState::isRegisteredBool (id) || store.isLatencyBool (id) != latencyPass)
            continue;

        double value = 0.0;
        // Read as a number, so 1 gives true and 0 gives false; exactly 0.5 counts as false.
        if (PluginStateValues::toDouble (tree.getProperty (juce::Identifier (juce::String::fromUTF8 (getBoolParamId (id)))), value))
            store.setBool (id, value > 0.5, true);
    }
}

void LoudnessStateSerializationBase<0>::readParameters (const juce::ValueTree& tree) const
{
    // Latency parameters are in the store before any other parameter is set.
    readPass (tree, true);
    readPass (tree, false);
    // Has to come last: some rules copy a float that the passes have just restored. It gets the
    // tree as saved, so a missing current key is still recognisable.
    LoudnessLegacyStateMigration::apply (tree, store);
}

//==============================================================================
juce::ValueTree LoudnessStateSerializationBase<1>::createParameterStateTree() const
{
    // The tree is new, so transient floats can simply be left out, and there is neither a listener
    // to exclude nor an undo history to feed.
    juce::ValueTree tree ("LoudnessParameterState");

    for (int id = 0; id < PluginParams::numFloats; ++id)
        if (PluginAudioParameterState::isRegisteredFloat (id) && ! Loudness::isTransientParamFloat (id))
            tree.setProperty (juce::Identifier (juce::String::fromUTF8 (getFloatParamId (id))), floatValue (id, true), nullptr);

    for (int id = 0; id < PluginParams::numInts; ++id)
        if (PluginAudioParameterState::isRegisteredInt (id))
            tree.setProperty (juce::Identifier (juce::String::fromUTF8 (getIntParamId (id))), intValue (id, true), nullptr);

    for (int id = 0; id < PluginParams::numBools; ++id)
        if (PluginAudioParameterState::isRegisteredBool (id))
            tree.setProperty (juce::Identifier (juce::String::fromUTF8 (getBoolParamId (id))), boolValue (id, true), nullptr);

    return tree;
}

//==============================================================================
void writePresetHints (juce::ValueTree& tree, const LoudnessPresets<0>* presets, juce::ValueTree::Listener* listenerToExclude)
{
    // Both hints are written even without presets, as an empty name and false, so earlier hints in
    // the tree are overwritten.
    tree.setPropertyExcludingListener (listenerToExclude, "presetMatchHint", presets != nullptr ? presets->lastName : juce::String(), nullptr);
    tree.setPropertyExcludingListener (listenerToExclude, "loadedPresetForcesLoadPresetRanges", presets != nullptr && presets->lastForcesRanges, nullptr);
}

void readStateHints (juce::ValueTree& tree, PluginParams& store, LoudnessPresets<0>* presets)
{
    if (presets != nullptr)
    {
        presets->lastName = tree.getProperty ("presetMatchHint", juce::String()).toString();
        presets->lastForcesRanges = PluginStateValues::toBool (tree.getProperty ("loadedPresetForcesLoadPresetRanges"));
    }

    // Set on every restore, whether or not the tree has the entry, and with the change source
    // clear, unlike the values set by readPass.
    store.setBool (paramIds::bools::enableGainCorrection, PluginStateValues::toBool (tree.getProperty ("gainCorrection")), false);

    if (tree.hasProperty ("loadPresetVisuals"))
    {
        // Works in one direction: a stored false switches the user setting off, while a stored
        // true leaves it alone.
        if (! PluginStateValues::toBool (tree.getProperty ("loadPresetVisuals")))
        {
            auto& settings = getLoudnessUserSettings();
            // During a restore the caller already holds the tree lock, so this mutex nests inside
            // it. Code that holds settings.mutex must not go on to take the tree lock, or the two
            // could deadlock.
            const std::lock_guard lock (settings.mutex);
            settings.loadPresetVisuals = false;
        }
        // Removed once handled, so later saves do not carry it and cannot apply it again.
        tree.removeProperty ("loadPresetVisuals", nullptr);
    }

    if (tree.hasProperty ("loadPresetRanges"))
    {
        // The mirror image of the visuals entry: only a stored true has an effect, switching the
        // setting on.
        if (PluginStateValues::toBool (tree.getProperty ("loadPresetRanges")))
        {
            auto& settings = getLoudnessUserSettings();
            const std::lock_guard lock (settings.mutex);
            settings.loadPresetRanges = true;
        }
        tree.removeProperty ("loadPresetRanges", nullptr);
    }
}

} // namespace qel
