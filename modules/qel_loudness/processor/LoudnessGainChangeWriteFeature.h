#pragma once

namespace qel
{

/** Publishes the engine's gain change as the output-only automation parameter "gainChangeWrite"
    (float 196), so that a host recording automation captures the processor's gain moves.

    "gainChangeWriteMode" (int 46) picks the path: 0 Disabled (the parameter rests at 0),
    1 Native (written from the audio thread on every block where it moved; under other wrappers
    than VST3 it behaves as 2), 2 Compatibility (the audio thread only deposits the value; a
    16 ms message-thread timer writes it to the host inside one change gesture).

    Real-time rules: the audio thread touches only atomics and the host parameter's own value
    (and, on the Native path, notifies the host). The store copy of the value, whose listeners may
    lock GUI state, is written on the message thread by the timer. Changes smaller than 0.001 dB
    are not written on either path. */
class LoudnessGainChangeWriteFeature
{
public:
    static constexpr int gainChangeWriteId = 196;
    static constexpr int gainChangeWriteModeId = 46;
    static constexpr float minimumChange = 0.001f;

    /** params is the engine's store (null: no engine; the feature then does nothing). */
    LoudnessGainChangeWriteFeature (juce::AudioProcessor& processor, PluginAudioParameterState& state, PluginParams* params);
    /** Stops the timer, ends an open gesture resetting the value to 0, and writes 0. */
    ~LoudnessGainChangeWriteFeature();

    /** Starts the 16 ms timer when "gainChangeWrite" is a host parameter. */
    void start();

    int getMode() const;

    /** Audio thread, once per block: the block's gain change (dB), the index of its last sample
        and whether the host is playing. */
    void pushGainChange (float gainChange, int lastSampleIndex, bool playing);

    /** Message thread: sets the host parameter without telling the host and stores the value
        as float 196 (silent change). */
    void writeValue (float value);

    /** Message thread: ends an open gesture and forgets the timer's progress; with
        resetToZero, writes 0 unless the stored value is already within 0.001 of 0. */
    void endWrite (bool resetToZero);

    /** Clears the atomics and the timer's record (not the gesture). */
    void reset();

    /** The owner's events (construction, state restore, slot recall): reset, then write 0. */
    void resetAndWriteZero();

    /** The timer's work, callable directly (tests drive it without waiting). */
    void timerCallback();

    bool isGestureActive() const noexcept { return gestureActive; }
    bool isTimerRunning() const { return timer.isRunning(); }

private:
    juce::AudioParameterFloat* getParameter() const;
    float snap (float value) const;
    void nativeWrite (float gainChange, int lastSampleIndex, bool playing);
    /** Audio thread: the host parameter's value now, the store's copy by the next timer tick. */
    void writeValueFromAudioThread (float value, bool notifyHost);
    void flushStoreValue();

    juce::AudioProcessor& processor;
    PluginAudioParameterState& state;
    PluginParams* const params;

    std::atomic<float> lastNativeValue { 0.0f };
    std::atomic<bool> hasNativeValue { false };
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pending { false };

    // The store copy of the latest value written on the audio thread.
    std::atomic<float> storeValue { 0.0f };
    std::atomic<bool> storeWritePending { false };

    // Message thread only.
    float lastTimerValue = 0.0f;
    bool timerHasWritten = false;
    bool gestureActive = false;

    MessageThreadTicker timer;

    JUCE_DECLARE_NON_COPYABLE (LoudnessGainChangeWriteFeature)
};

} // namespace qel
