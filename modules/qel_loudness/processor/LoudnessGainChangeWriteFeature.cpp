/*
 * Carries each block's gain change from the audio thread to a host parameter and to the engine's
 * parameter store. pushGainChange either writes the parameter itself or leaves the value in
 * atomics, depending on the mode. The message-thread timer does the rest: it flushes the store
 * copy queued by the audio thread and, in mode 2, writes the deposited value to the host inside a
 * gesture. When playback stops or the mode is 0, the value goes back to 0.
 */
namespace qel
{

LoudnessGainChangeWriteFeature::LoudnessGainChangeWriteFeature (juce::AudioProcessor& p, PluginAudioParameterState& s, PluginParams* storeToUse)
    : processor (p), state (s), params (storeToUse)
{
}

LoudnessGainChangeWriteFeature::~LoudnessGainChangeWriteFeature()
{
    // The timer stops first, since a later tick could open a gesture again after endWrite has
    // closed it.
    timer.stop();
    endWrite (true);
    resetAndWriteZero();
}

void LoudnessGainChangeWriteFeature::start()
{
    if (getParameter() != nullptr)
        timer.start (16, [this] { timerCallback(); });
}

juce::AudioParameterFloat* LoudnessGainChangeWriteFeature::getParameter() const
{
    return state.hasFloatParameter (gainChangeWriteId) ? &state.getFloatParameter (gainChangeWriteId) : nullptr;
}

float LoudnessGainChangeWriteFeature::snap (float value) const
{
    auto* parameter = getParameter();
    // NaN and infinity become 0, so they reach neither the host parameter nor the difference tests
    // against the last written value.
    if (parameter == nullptr || ! std::isfinite (value))
        return 0.0f;
    return parameter->getNormalisableRange().snapToLegalValue (value);
}

int LoudnessGainChangeWriteFeature::getMode() const
{
    if (params == nullptr || getParameter() == nullptr || ! state.hasIntParameter (gainChangeWriteModeId))
        return 0;

    switch (params->getInt (gainChangeWriteModeId))
    {
        case 1: return processor.wrapperType == juce::AudioProcessor::wrapperType_VST3 ? 1 : 2;
        case 2: return 2;
        default: return 0;
    }
}

// Must run on the message thread, since it also clears the timer's plain fields.
void LoudnessGainChangeWriteFeature::reset()
{
    lastNativeValue.exchange (0.0f);
    hasNativeValue.exchange (false);
    pendingValue.exchange (0.0f);
    pending.exchange (false);
    lastTimerValue = 0.0f;
    timerHasWritten = false;
}

void LoudnessGainChangeWriteFeature::resetAndWriteZero()
{
    reset();
    // Dropped before the zero is written; otherwise the next tick would put the old queued value
    // over it.
    storeWritePending.exchange (false);
    writeValue (0.0f);
}

//==============================================================================
void LoudnessGainChangeWriteFeature::pushGainChange (float gainChange, int lastSampleIndex, bool playing)
{
    auto* parameter = getParameter();
    if (params == nullptr || parameter == nullptr)
        return;

    switch (getMode())
    {
        case 1:
            pending.exchange (false);
            nativeWrite (gainChange, lastSampleIndex, playing);
            break;

        case 2:
            lastNativeValue.exchange (0.0f);
            hasNativeValue.exchange (false);
            if (playing)
            {
                // The value goes in before the flag, so a timer tick that sees the flag reads this
                // value or a newer one.
                pendingValue.exchange (snap (gainChange));
                pending.exchange (true);
            }
            else
            {
                pendingValue.exchange (0.0f);
                pending.exchange (false);
            }
            break;

        default:
            // The audio thread may not touch the timer's record; only the shared fields are reset.
            lastNativeValue.exchange (0.0f);
            hasNativeValue.exchange (false);
            pendingValue.exchange (0.0f);
            pending.exchange (false);
            writeValueFromAudioThread (0.0f, false);
            break;
    }
}

void LoudnessGainChangeWriteFeature::nativeWrite (float gainChange, int lastSampleIndex, bool playing)
{
    juce::ignoreUnused (lastSampleIndex); // JUCE 7 delivers an audio-thread change at the block's first sample

    if (getParameter() == nullptr)
        return;

    if (! playing)
    {
        lastNativeValue.exchange (0.0f);
        hasNativeValue.exchange (false);
        pendingValue.exchange (0.0f);
        pending.exchange (false);
        writeValueFromAudioThread (0.0f, false);
        return;
    }

    const float v = snap (gainChange);
    if (hasNativeValue.load())
    {
        // The comparison is with the last written value, not the last block's, so a slow drift
        // still gets through. With snapped values 1.0000, 1.0005 and 1.0012, the second is skipped
        // (0.0005) and the third written (0.0012 from 1.0000).
        const float last = lastNativeValue.load();
        if (v == last || std::abs (v - last) < minimumChange)
            return;
    }

    writeValueFromAudioThread (v, true);
    lastNativeValue.exchange (v);
    hasNativeValue.exchange (true);
}

void LoudnessGainChangeWriteFeature::writeValueFromAudioThread (float value, bool notifyHost)
{
    auto* parameter = getParameter();
    if (parameter == nullptr)
        return;

    const float normalised = juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (value));

    if (parameter->get() != value)
        static_cast<juce::AudioProcessorParameter*> (parameter)->setValue (normalised);

    if (notifyHost)
    {
        // The VST3 wrapper picks a change notified on the audio thread up as an output parameter
        // change of this block. The markers keep it from coming back into the store here.
        const PluginAudioParameterState::ScopedWriterMarkers markers (&state, &state);
        parameter->sendValueChangedMessageToListeners (normalised);
    }

    // A value still queued must be replaced even when the store already equals the new one. With 0
    // in the store and -2 queued, a new 0 would otherwise be dropped and the timer would flush -2.
    if (params->getFloat (gainChangeWriteId) != value || storeWritePending.load())
    {
        storeValue.exchange (value);
        storeWritePending.exchange (true);
    }
}

//==============================================================================
void LoudnessGainChangeWriteFeature::writeValue (float value)
{
    auto* parameter = getParameter();
    if (parameter == nullptr || params == nullptr)
        return;

    const float v = snap (value);
    {
        // Not a host change: nothing of it may come back into the store or the state tree.
        const PluginAudioParameterState::ScopedWriterMarkers markers (&state, &state);
        static_cast<juce::AudioProcessorParameter*> (parameter)->setValue (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (v)));
    }
    params->setFloat (gainChangeWriteId, v, true);
}

void LoudnessGainChangeWriteFeature::flushStoreValue()
{
    // The flag is cleared before the value is read. If the audio thread stores a new value in
    // between, it raises the flag again and the next tick writes it.
    if (params != nullptr && storeWritePending.exchange (false))
        params->setFloat (gainChangeWriteId, storeValue.load(), true);
}

void LoudnessGainChangeWriteFeature::endWrite (bool resetToZero)
{
    auto* parameter = getParameter();
    // In mode 0 this runs at every tick, so the stored value is checked to avoid rewriting 0 each
    // time. The negated comparison is also true for NaN, which is therefore reset.
    const bool applies = resetToZero && params != nullptr
                      && ! (std::abs (params->getFloat (gainChangeWriteId)) < minimumChange);

    if (gestureActive && parameter != nullptr)
        state.endHostGesture (*parameter);

    gestureActive = false;
    timerHasWritten = false;
    lastTimerValue = 0.0f;
    pendingValue.exchange (0.0f);
    pending.exchange (false);

    if (applies)
        writeValue (0.0f);
}

void LoudnessGainChangeWriteFeature::timerCallback()
{
    auto* parameter = getParameter();
    if (parameter == nullptr)
        return;

    // Comes before the mode is handled, because endWrite decides from the stored value whether a
    // reset is needed.
    flushStoreValue();

    const int mode = getMode();

    if (mode == 0 || mode == 1)
    {
        // In mode 1 the audio thread owns the value, so just a leftover gesture and the timer's
        // record are cleared; mode 0 also returns the value to 0.
        endWrite (mode == 0);
        return;
    }

    if (! pending.load())
    {
        endWrite (true);
        return;
    }

    const float a = pendingValue.load();

    // Only a gesture the host was told of is open (none on the plug-in's own message thread).
    if (! gestureActive)
        gestureActive = state.beginHostGesture (*parameter);

    // timerHasWritten lets the first value of a run through even if it is 0, which equals the
    // cleared lastTimerValue.
    if (timerHasWritten && (a == lastTimerValue || std::abs (a - lastTimerValue) < minimumChange))
        return;

    const float normalised = juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (a));
    {
        const PluginAudioParameterState::ScopedWriterMarkers markers (&state, &state);
        state.setHostValueNotifying (*parameter, normalised);
    }
    params->setFloat (gainChangeWriteId, a, true);

    lastTimerValue = a;
    timerHasWritten = true;
}

} // namespace qel
