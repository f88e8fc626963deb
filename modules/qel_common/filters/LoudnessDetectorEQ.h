#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace qel
{

//==============================================================================
/** Settings of the detector equaliser: high-pass, low-pass, mid band, trim and mix. */
struct LoudnessDetectorEQSettings
{
    bool lowPassEnabled = false;
    bool midBandEnabled = false;
    bool highPassEnabled = false;
    float lowPassFreq = 20000.0f;   ///< Hz
    float midBandFreq = 1000.0f;    ///< Hz
    float highPassFreq = 90.0f;     ///< Hz
    int32_t lowPassSlope = 1;       ///< slope choice 0..5 ("6 dB/oct" .. "48 dB/oct")
    int32_t highPassSlope = 1;
    int32_t midBandShape = 0;       ///< 0 "Bell", 1 "Low shelf", 2 "High shelf", 3 "Band-pass"
    float midBandGain = 0.0f;       ///< dB
    float midBandQ = 0.707f;
    float trim = 0.0f;              ///< input gain in dB
    float mix = 1.0f;               ///< 0 dry .. 1 equalised

    bool operator== (const LoudnessDetectorEQSettings&) const = default;
};

/** Filter order of a slope choice: 0 -> 1, 1 -> 2, 2 -> 3, 3 -> 4, 4 -> 6, 5 -> 8, else 1. */
int getFilterOrderForSlope (int slope) noexcept;

/** Frequency-axis mapping of the equaliser curve: scale 0 linear, 1 log10, 2 log2, 3 mel
    (others linear). Returns the position of f within [low, high] as 0..1. */
float frequencyToProportion (float frequency, std::pair<float, float> range, int scale) noexcept;

/** The inverse of frequencyToProportion, clamped to [low, high]. */
float proportionToFrequency (float proportion, std::pair<float, float> range, int scale) noexcept;

//==============================================================================
/** The equaliser that shapes what the loudness detector hears: Butterworth high-pass
    and low-pass (6..48 dB per octave), a mid band (bell, shelves, band-pass), trim and
    dry/wet mix. Single-precision processing, one channel per call, in its own buffers.
    Not synchronised: its owner serialises access.
*/
class LoudnessDetectorEQ
{
public:
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;
    };

    static constexpr int numSections = 11;
    static constexpr int highPassSection = 0;   ///< first-order slot, then up to four biquads
    static constexpr int lowPassSection = 5;    ///< first-order slot, then up to four biquads
    static constexpr int midSection = 10;

    struct Output
    {
        const float* dry = nullptr;   ///< the trimmed input
        const float* wet = nullptr;   ///< the equalised signal
    };

    LoudnessDetectorEQ() = default;

    /** Identity sections and cleared states for every channel; buffers reserved for
        blockSize samples. The design follows at the next setParameters(). */
    void prepare (int channelCount, double sampleRate, int blockSize);

    /** Takes (and clamps) the settings; redesigns when any of them moved. Filter states
        carry over, so a glide does not reset the filters. Cheap when nothing changed, so
        it may be called every block. */
    void setParameters (const LoudnessDetectorEQSettings& settings);

    /** Zeroes the filter states of every channel. */
    void resetStates() noexcept;

    /** Runs one channel's block. While the equaliser is inactive (all bands off, no trim),
        and for an unknown channel, both pointers are the input itself. The pointers stay
        valid until the next call. */
    Output process (int channel, const float* samples, int count);

    /** process(), then the dry/wet mix. */
    const float* processMix (int channel, const float* samples, int count);

    /** Magnitude in dB of the designed equaliser (mix and trim included) at a frequency. */
    float getMagnitudeResponse (double frequency) const noexcept;

    bool isActive() const noexcept;
    const LoudnessDetectorEQSettings& getSettings() const noexcept { return settings; }
    int getChannelCount() const noexcept   { return channelCount; }
    double getSampleRate() const noexcept  { return sampleRate; }

    float getDesignLow() const noexcept    { return designLow; }
    float getDesignHigh() const noexcept   { return designHigh; }
    float getDesignMid() const noexcept    { return designMid; }
    int getHighPassBiquads() const noexcept { return highPassBiquads; }
    int getLowPassBiquads() const noexcept  { return lowPassBiquads; }
    bool hasHighPassFirstOrder() const noexcept { return highPassFirstOrder; }
    bool hasLowPassFirstOrder() const noexcept  { return lowPassFirstOrder; }
    bool isMidActive() const noexcept       { return midActive; }

    /** The sections of a channel (identity where nothing is designed). */
    const Section* getSections (int channel) const noexcept;

    /** Butterworth biquad Q values of a filter order (up to four; first-order part separate). */
    static int butterworthQs (int order, bool& firstOrder, double (&q)[4]) noexcept;

    /** Clamps a frequency into [min(20, max), fraction x Nyquist]; unchanged without a rate. */
    static float clampFrequency (float frequency, double sampleRate, float fraction = 0.98f) noexcept;

private:
    void design();

    int channelCount = 0;
    double sampleRate = 0.0;
    int blockSize = 0;

    LoudnessDetectorEQSettings settings, previous;
    bool redesign = true;
    float designLow = 90.0f, designHigh = 20000.0f, designMid = 1000.0f;
    int highPassOrder = 2, lowPassOrder = 2;
    int highPassBiquads = 0, lowPassBiquads = 0;
    bool highPassFirstOrder = false, lowPassFirstOrder = false;
    bool midActive = false;

    std::vector<std::array<Section, numSections>> sections;
    std::vector<float> dry, wet, mixed;
};

//==============================================================================
/** Glides the detector-equaliser settings once per host block, so that automation and
    slider moves do not click: frequencies in octaves, gain, Q, trim and mix linearly,
    with "Natural" or "Inertial" behaviour; dithered types move gain and trim in steps. */
class LoudnessDetectorEQSmoother
{
public:
    struct Timing
    {
        int blockSize = 0;
        float attack = 0.0f;     ///< samples
        float release = 0.0f;    ///< samples
        int ballisticsType = 0;  ///< 0 "Natural: dithered", 1 "Natural: direct", 2 "Inertial: dithered", 3 "Inertial: direct"
    };

    /** One block of gliding towards target; returns the smoothed settings. The first call
        adopts the target. */
    LoudnessDetectorEQSettings process (const LoudnessDetectorEQSettings& target, const Timing& timing,
                                        int64_t blockCounter, float ditherStrength) noexcept;

    /** Back to the initial state: defaults, no memories, the next call adopts its target. */
    void reset() noexcept { *this = {}; }

    const LoudnessDetectorEQSettings& getCurrent() const noexcept { return current; }
    const LoudnessDetectorEQSettings& getTarget() const noexcept  { return target; }
    float getDitherOffset() const noexcept { return dither.offset; }
    uint32_t getDitherState() const noexcept { return dither.state; }

private:
    struct Dither
    {
        bool hasKey = false;
        int64_t key = 0;
        uint32_t state = 0;
        float offset = 0.0f;

        void draw (int64_t key, float step) noexcept;
        float quantise (float current, float target, float step) const noexcept;
    };

    static float slew (float value, float target, float& memory, const Timing& timing) noexcept;

    LoudnessDetectorEQSettings current, target;
    Dither dither;
    float lowPassMemory = 0.0f, midMemory = 0.0f, highPassMemory = 0.0f;
    float gainMemory = 0.0f, qMemory = 0.0f, trimMemory = 0.0f, mixMemory = 0.0f;
    bool initialised = false;
};

} // namespace qel
