#pragma once

namespace qel
{

/** Position of x between a and b, clamped to 0..1. When a equals b: 1 for x ≥ b, else 0.
    A NaN position is returned unchanged. */
float normaliseClamped (float a, float b, float x) noexcept;

/** Quadratic Bézier through p0, p1, p2, evaluated at normaliseClamped (from, to, x). */
float quadraticKnee (float p0, float p1, float p2, float from, float to, float x) noexcept;

/** The parameter values the transfer curve reads, both the LUFS and the DBFS sets. */
struct LoudnessCurveParameters
{
    int dynamicsType = 0;
    float sourceMinLUFS = -30.0f, sourceMaxLUFS = -10.0f, targetMinLUFS = -30.0f, targetMaxLUFS = -10.0f;
    float sourceMinDBFS = -30.0f, sourceMaxDBFS = -10.0f, targetMinDBFS = -30.0f, targetMaxDBFS = -10.0f;
    float thresholdLUFS = -30.0f, thresholdDBFS = -40.0f;
    float ratioCompress = 1.0f, ratioExpand = 1.0f;
    float knee = 1.0f;
    int lowLevelType = 0;
};

/** The static transfer curve of the dynamics: maps a measured source loudness to the loudness the
    output should have. A pure function of its settings; also drawn by the display. */
struct LoudnessTransferCurve
{
    enum DynamicsType
    {
        sourceToTarget = 0,     // "Source › Target"
        compressionDownward,    // "Compression: downward"
        compressionUpward,      // "Compression: upward"
        expansionDownward,      // "Expansion: downward"
        expansionUpward,        // "Expansion: upward"
        softLimiting            // "Soft Limiting"
    };

    enum LowLevelType
    {
        lowLevelMakeup = 0,     // "Low-Level Makeup"
        lowLevelHold,           // "Low-Level Hold"
        lowLevelBypass,         // "Low-Level Bypass"
        lowLevelGate            // "Low-Level Gate"
    };

    int dynamicsType = sourceToTarget;
    float sourceMin = -30.0f, sourceMax = -10.0f, targetMin = -30.0f, targetMax = -10.0f;
    float threshold = -30.0f;
    float ratioCompress = 1.0f, ratioExpand = 1.0f;
    float knee = 1.0f;
    int lowLevelType = lowLevelMakeup;

    /** The curve of a loudness type: the peak types (3, 4, 8, 9) read the DBFS ranges and threshold. */
    static LoudnessTransferCurve fromParameters (const LoudnessCurveParameters& p, int loudnessType) noexcept;

    /** The effective knee width: the knee, for "Source › Target" at most half the source span. */
    float getKneeSize() const noexcept;

    /** Target loudness for a source loudness. program and gainDb serve only the low-level handling
        of "Source › Target", which may also write the program loudness to *sourceOut (when not null).
        +∞ for an unknown dynamics type. Finite for finite input. */
    float compressLoudness (float source, float program, float* sourceOut, float gainDb) const noexcept;

private:
    float effectiveRatio (float ratio) const noexcept;
};

/** The per-channel gain record of a stream. */
struct LoudnessChannelGainState
{
    /** Where the channel's gain ramp stands. */
    struct RampState
    {
        float slope = 0.0f;
        double lastDownTime = std::numeric_limits<double>::infinity();
        double lastUpTime = std::numeric_limits<double>::infinity();
    };

    bool waiting = false;                 // no valid target since the start: the next one makes the gain jump
    float currentGain = 0.0f;             // dB reached at the end of the last block
    RampState ramp;
    float effectiveTarget = -gain_types::inf;
    std::array<float, 12> estimate {};    // latest look-ahead source estimate per loudness type
    bool vibeDown = true;
    int64_t ditherBlock = -1;
    uint32_t ditherState = 0;
    float ditherValue = 0.0f;
    bool gateAbove = false;
    float gateCounter = gain_types::inf;
};

/** Flags of one block's target computation. */
struct LoudnessTargetFlags
{
    bool firstBlock = false;           // first block since the meters were installed
    bool jumpOnSegmentBreak = false;   // the engine's answer to jumpOnDiscontinuity
    bool segmentBreak = false;         // the block starts behind a discontinuity
    bool bypass = false;               // the block bypasses the dynamics
};

/** Writes source and target of one loudness type and channel into the stream's measurement
    timeline entry and, for the type that drives the gain, lets the gain jump to its target at the
    start of a stream. */
void computeTargets (const LoudnessTransferCurve& curve, LoudnessTimeline::Measurement& entry,
                     LoudnessChannelGainState* channels, int numChannels, int channel, int type,
                     int drivingType, float estimate, float programEstimate, const LoudnessTargetFlags& flags) noexcept;

/** The part of computeTargets after the curve: records source and target, the curve's answers
    for the estimate (its source is the estimate unless the low-level handling replaced it), for
    a caller that already knows them. */
void recordTargets (LoudnessTimeline::Measurement& entry, LoudnessChannelGainState* channels, int numChannels,
                    int channel, int type, int drivingType, float estimate, float source, float target,
                    const LoudnessTargetFlags& flags) noexcept;

/** What recordTargets keeps of every type and channel, whether or not it drives the gain: the
    channel's estimate of the type and the entry's source and target (its Normal and Output come
    later). Inline: the block targets write it for most types and channels of every block. */
inline void recordMeasurement (LoudnessTimeline::Measurement& entry, LoudnessChannelGainState& channel, int type,
                               float estimate, float source, float target) noexcept
{
    if (type >= 0 && type < (int) channel.estimate.size())
        channel.estimate[(size_t) type] = estimate;

    entry[Source] = source;
    entry[Target] = target;
    entry[Normal] = -gain_types::inf;
    entry[Output] = -gain_types::inf;
}

/** Settings of the target gain of a channel. */
struct LoudnessTargetGainSettings
{
    int dynamicsType = 0;
    float maxRangeNegative = -60.0f;
    float maxRangePositive = 60.0f;
    float compensation = 0.0f;     // the learned delta while learning, else compensationGainDeltaDb
};

struct LoudnessTargetGain
{
    float raw = 0.0f;      // target − source after the range limits (before compensation)
    float target = 0.0f;   // raw plus compensation
};

/** The target gain of a channel from its measurement entry of the driving type. vibeActive and
    vibeDown select the vibe check's ±6 dB. */
LoudnessTargetGain computeTargetGain (const LoudnessTargetGainSettings& settings, const LoudnessTimeline::Measurement& entry,
                                      bool bypass, bool vibeActive, bool vibeDown) noexcept;

/** Learns the compensation gain: the gain that brings the measured loudness to the compensation
    target. The measurement handed in must not contain the learned gain itself (measure before the
    compensation, or take the compensation back out of an output measurement): learning from a
    loudness that already carries the learned gain would settle at half the correction. */
class LoudnessCompensationFeature
{
public:
    static constexpr float COMPENSATION_GAIN_MIN = -12.0f;
    static constexpr float COMPENSATION_GAIN_MAX = 12.0f;

    enum { compensationAverage = 0, compensationIntegrated = 1 };

    struct Settings
    {
        int mode = compensationAverage;   // compensationMode
        bool learn = false;               // compensationLearn
        bool channelLink = false;
        int loudnessType = 0;             // loudnessTypeV2
        float targetLoudness = -14.0f;    // compensationTargetLoudness
        int channelCount = 1;             // channels the meter measures (never more than it has)
    };

    /** Learns from getMeasurement (channel, type, averaged) → float, once per engine block.
        True when the learned value changed. */
    template <typename MeasurementFn>
    bool updateCompensationGainDeltaDb (const Settings& s, MeasurementFn&& getMeasurement)
    {
        mode = s.mode;
        learning = s.learn;
        if (! learning)
            return false;

        const bool integrated = s.mode == compensationIntegrated;
        const int type = integrated ? (s.channelLink ? 11 : 10) : s.loudnessType;
        const int n = gain_types::isLinked (type) ? 1 : juce::jmax (s.channelCount, 1);

        float sum = 0.0f;
        int count = 0;
        for (int ch = 0; ch < n; ++ch)
        {
            const float v = getMeasurement (ch, type, ! integrated);
            if (std::isfinite (v))
            {
                sum += v;
                ++count;
            }
        }
        const float measured = count > 0 ? sum / (float) count : -gain_types::inf;
        return learnFrom (measured, s.targetLoudness);
    }

    /** The learning rule on one measured loudness (without the learned gain in it). */
    bool learnFrom (float measured, float targetLoudness) noexcept;

    int mode = 0;
    bool learning = false;
    float learnedDelta = 0.0f;
    float publishedLearnedDelta = 0.0f;
};

} // namespace qel
