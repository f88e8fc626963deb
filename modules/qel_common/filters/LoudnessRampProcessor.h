#pragma once

#include <algorithm>
#include <limits>

namespace qel
{

//==============================================================================
/** The framework's linear crossfade ramp. */
class PluginRampProcessor
{
public:
    virtual ~PluginRampProcessor() = default;

    struct Buffers
    {
        float* out = nullptr;
        const float* from = nullptr;
        const float* to = nullptr;
    };

    /** Crossfades from -> to into out over count samples. The ratio of sample i is
        ratio + step + i * step, limited by targetRatio in the step's direction and
        clamped to [0, 1]; with step 0 every sample uses ratio (clamped).
        Returns the last ratio used (ratio when count < 1). */
    static float process (float ratio, float targetRatio, float step, int count, Buffers buffers) noexcept;
};

//==============================================================================
/** Renders per-sample gain ramps: the level of sample i is current + step + i * step
    (single precision, no fused multiply-add), limited by the target, converted to a
    factor and applied to the input. `in` and `out` may be the same buffer. */
class LoudnessRampProcessor : public PluginRampProcessor
{
public:
    using PluginRampProcessor::process;

    /** Levels in dB, or in LUFS when `loudness` is set. Returns the level reached
        (current when count < 1 or step is 0). */
    static float process (const float* in, float* out, float current, float target, float step,
                          int count, bool loudness) noexcept;

    /** The same in double precision, levels in dB. */
    static double process (const double* in, double* out, double current, double target, double step,
                           int count) noexcept;
};

//==============================================================================
/** A factor (a gain or a mix ratio) that moves in a straight line to each new target over a
    fixed number of samples, so that a changed setting fades in instead of stepping. The first
    target after construction or reset() is taken at once. Sample k of a ramp (from 0) has the
    value from + (to - from) * (k + 1) / length, the last one exactly `to`; once the ramp is done
    every sample has exactly `to`. */
struct LoudnessLinearRamp
{
    double from = 1.0;
    double to = 1.0;
    int length = 0;
    int done = 0;
    bool started = false;

    /** Aims at target: a changed target starts a ramp of rampLength samples from the value the
        ramp has reached (at once when rampLength < 1 or before the first target). */
    void setTarget (double target, int rampLength) noexcept
    {
        if (started && target == to)
            return;
        from = started ? current() : target;
        to = target;
        length = started ? std::max (rampLength, 0) : 0;
        done = 0;
        started = true;
    }

    /** Takes target at once. */
    void jumpTo (double target) noexcept
    {
        from = to = target;
        length = done = 0;
        started = true;
    }

    void reset() noexcept { *this = {}; }

    bool isSteady() const noexcept { return done >= length; }

    /** The value of the sample offset samples after the ramp's position. */
    double valueAt (int offset) const noexcept
    {
        const int k = done + offset;
        if (k + 1 >= length)
            return to;
        return from + (to - from) * ((double) (k + 1) / (double) length);
    }

    /** The value reached by the last sample rendered (`from` before the ramp's first sample). */
    double current() const noexcept
    {
        return done >= length ? to : (done == 0 ? from : valueAt (-1));
    }

    void advance (int samples) noexcept { done = std::min (length, done + std::max (samples, 0)); }
};

//==============================================================================
/** Ballistics of the gain movement of one channel. */
struct LoudnessBallistics
{
    int ballisticsType = 0;    ///< 0/1 "Natural" (dithered/direct), 2/3 "Inertial" (dithered/direct)
    int rateMode = 0;          ///< 0 off, 1 "Peak" (rate caps the speed), 2 "Fixed" (moves at the rate)
    float attack = 0.0f;       ///< samples
    float release = 0.0f;      ///< samples
    int attackHold = 0;        ///< samples
    int releaseHold = 0;       ///< samples
    float attackRate = 0.0f;   ///< dB per second
    float releaseRate = 0.0f;  ///< dB per second
    float sampleRate = 0.0f;
};

/** Ramp state of one channel's gain. */
struct LoudnessRampState
{
    float slope = 0.0f;  ///< dB per sample used by the last ramp
    double lastDownTime = std::numeric_limits<double>::infinity();  ///< stream time of the latest downward block (+inf: never)
    double lastUpTime = std::numeric_limits<double>::infinity();    ///< the same for upward movements
};

/** Moves `current` towards `target` (dB) over count samples following the ballistics and
    writes in x gain to out (in and out may be the same buffer). slopeLimit caps upward
    slopes in dB per sample (+inf for none) and may lower `target`. `now` is the stream's
    sample counter at this block. Returns the slope used in dB per sample.
    Instantiated for float and double samples. */
template <typename SampleType>
float applyLoudnessGain (LoudnessRampState& state, const SampleType* in, SampleType* out, int count,
                         float& current, float& target, float slopeLimit, double now,
                         const LoudnessBallistics& ballistics) noexcept;

//==============================================================================
/** The ramp processor's self-check for one block size: unity ramps pass audio through
    bit-exactly and ramps of `blockSize` steps land exactly on their targets, in dB and
    in LUFS. Returns the texts of the checks that failed (empty when all passed). */
juce::StringArray checkRampProcessor (int blockSize, int repetitions = 1);

} // namespace qel
