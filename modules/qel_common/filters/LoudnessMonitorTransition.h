#pragma once

#include <vector>

namespace qel
{

//==============================================================================
/** Turns changes of the detector-EQ monitor mode (0 "Monitor Off", 1 "Detector (Post Mix)",
    2 "Pre-EQ", 3 "Post-EQ", 4 "Delta (Wet - Dry)") into two per-sample ramps: the mix
    ramp fades the monitor in and out against the normal output, the crossfade ramp
    blends the previous monitored signal into the new one. Ramps last 5 ms (16 to 2048
    samples). */
class LoudnessMonitorTransition
{
public:
    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** clamp((int) (sampleRate * 5 / 1000), 16, 2048) */
    int getRampLength() const noexcept;

    /** Enlarges the ramp and scratch buffers to at least n samples (never shrinks). */
    void reserve (int n);

    void setMixTarget (float target) noexcept;

    /** Applies the monitor-mode parameter's value (once per host block). */
    void setMode (int mode) noexcept;

    void fillMixRamp (int n) noexcept;
    void fillFadeRamp (int n) noexcept;

    /** The end-of-block rules: a finished crossfade makes its target current; with the
        parameter at 0 and the mix faded out, every mode returns to 0. */
    void finishBlock (int monitorMode) noexcept;

    /** True while something is monitored or fading. */
    bool isMonitoring() const noexcept { return currentMode != 0 || mixTarget > 0.0f || mix > 0.0f; }

    int currentMode = 0;
    int targetMode = 0;
    bool crossfading = false;
    int fromMode = 0;
    float mix = 0.0f;
    float mixTarget = 0.0f;
    int mixRemaining = 0;
    float mixStep = 0.0f;
    float fadePosition = 1.0f;
    int fadeRemaining = 0;
    float fadeStep = 0.0f;

    std::vector<float> mixRamp, fadeRamp, scratch;

private:
    void crossfadeAtRest() noexcept;

    double sampleRate = 0.0;
};

//==============================================================================
/** The stream's detector-equaliser block: the smoother with its settings, the
    equaliser that renders the detector signal for listening and the monitor routing. */
struct LoudnessDetectorEQBlock
{
    LoudnessDetectorEQSmoother smoother;
    int channelCount = 0;
    double sampleRate = 0.0;
    int blockSize = 0;
    LoudnessMonitorTransition transition;
    LoudnessDetectorEQ eq;

    /** Prepares the equaliser and resets the smoother; nothing for sampleRate <= 0 or
        channelCount < 1. blockSize is raised to at least 1. */
    void prepare (int channelCount, double sampleRate, int blockSize);
};

/** Writes the host output of one host block: the normal output, or the detector signal
    chosen by monitorMode mixed in with the transition's ramps. normal and detector hold
    one pointer per channel (or are null; a null channel pointer counts as silence).
    With channelCount < 1 or n < 1 the output is cleared. With the monitor off and at rest
    the normal signal is copied exactly. Instantiated for float and double. */
template <typename SampleType>
void processDetectorEQ (LoudnessDetectorEQBlock& block, juce::AudioBuffer<SampleType>& out,
                        const SampleType* const* normal, const SampleType* const* detector,
                        int channelCount, int n, int monitorMode,
                        const LoudnessDetectorEQSettings& settings);

} // namespace qel
