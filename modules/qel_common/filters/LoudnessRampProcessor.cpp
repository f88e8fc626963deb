/*
 * Applies gains that glide in level, sample by sample. applyLoudnessGain turns the target, the
 * ballistics and the slope limit into one slope per block, in dB per sample, and hands it to
 * LoudnessRampProcessor, which converts each level to a factor and multiplies. The level reached,
 * the times of the last rise and fall and the last slope pass from call to call through current
 * and state, so calls must follow the stream in order. PluginRampProcessor blends two buffers by a
 * gliding ratio instead, and checkRampProcessor tests the level ramp.
 */
namespace qel
{

namespace
{
    inline float safeFactor (float g) noexcept
    {
        // An overflowing level mutes instead of putting infinity into the audio: 800 dB would be a
        // factor of 10^40, beyond the float range.
        return std::isfinite (g) ? g : 0.0f;
    }

    inline double safeFactor (double g) noexcept
    {
        return std::isfinite (g) ? g : 0.0;
    }

    inline float factorOf (float v, bool loudness) noexcept
    {
        return safeFactor (loudnessToGain (v, loudness));
    }

    inline double factorOf (double v) noexcept
    {
        return safeFactor (v > -std::numeric_limits<double>::infinity() ? std::pow (10.0, v * 0.05) : 0.0);
    }

    // out[i] = in[i] * g, vectorised; each product is the same exact IEEE product as a
    // scalar loop would give, and in == out is allowed.
    template <typename SampleType, typename FactorType>
    inline void applyConstant (const SampleType* in, SampleType* out, int count, FactorType g) noexcept
    {
        if (count > 0)
            juce::FloatVectorOperations::multiply (out, in, (SampleType) g, count);
    }
}

//==============================================================================
float PluginRampProcessor::process (float ratio, float targetRatio, float step, int count, Buffers b) noexcept
{
    auto mixSample = [&b] (int i, float rho) { b.out[i] = (1.0f - rho) * b.from[i] + rho * b.to[i]; };

    if (step > 0.0f)
    {
        float rho = ratio;
        const float start = ratio + step;
        for (int i = 0; i < count; ++i)
        {
            // Computed from i rather than summed, so rounding errors do not build up. From 0 with
            // step 0.25 and target 0.6 the ratios are 0.25, 0.5, 0.6, 0.6. The first sample is
            // already one step on, so the returned ratio can start the next block without being
            // repeated.
            rho = juce::jlimit (0.0f, 1.0f, std::min (start + (float) i * step, targetRatio));
            mixSample (i, rho);
        }
        return rho;
    }

    if (step < 0.0f)
    {
        float rho = ratio;
        const float start = ratio + step;
        for (int i = 0; i < count; ++i)
        {
            rho = juce::jlimit (0.0f, 1.0f, std::max (start + (float) i * step, targetRatio));
            mixSample (i, rho);
        }
        return rho;
    }

    const float rho = juce::jlimit (0.0f, 1.0f, ratio);
    const float keep = 1.0f - rho;
    for (int i = 0; i < count; ++i)
        b.out[i] = keep * b.from[i] + rho * b.to[i];
    return rho;
}

//==============================================================================
namespace
{
    // One ramp for both sample types: from x towards t by s per sample, each value's gain applied.
    template <typename T, typename Factor>
    T rampSamples (const T* in, T* out, T x, T t, T s, int count, Factor factor) noexcept
    {
        if (count < 1)
            return x;

        const T start = x + s;
        T v = x;

        if (s > T (0))
        {
            for (int i = 0; i < count; ++i)
            {
                v = std::min (start + (T) i * s, t);
                out[i] = in[i] * factor (v);
            }
            return v;
        }

        if (s < T (0))
        {
            for (int i = 0; i < count; ++i)
            {
                v = std::max (start + (T) i * s, t);
                out[i] = in[i] * factor (v);
            }
            return v;
        }

        applyConstant (in, out, count, factor (x));
        return x;
    }
} // namespace

float LoudnessRampProcessor::process (const float* in, float* out, float x, float t, float s,
                                      int count, bool loudness) noexcept
{
    return rampSamples (in, out, x, t, s, count, [loudness] (float v) noexcept { return factorOf (v, loudness); });
}

double LoudnessRampProcessor::process (const double* in, double* out, double x, double t, double s, int count) noexcept
{
    return rampSamples (in, out, x, t, s, count, [] (double v) noexcept { return factorOf (v); });
}

//==============================================================================
namespace
{
    // The unnamed second argument only selects the overload, so that double audio gets a factor
    // computed in double.
    inline float settledFactor (float target, float) noexcept   { return factorOf (target, false); }
    inline double settledFactor (float target, double) noexcept { return factorOf ((double) target); }

    inline float rampTo (const float* in, float* out, float c, float t, float s, int n) noexcept
    {
        return LoudnessRampProcessor::process (in, out, c, t, s, n, false);
    }

    inline float rampTo (const double* in, double* out, float c, float t, float s, int n) noexcept
    {
        return (float) LoudnessRampProcessor::process (in, out, (double) c, (double) t, (double) s, n);
    }
}

template <typename SampleType>
float applyLoudnessGain (LoudnessRampState& state, const SampleType* in, SampleType* out, int n,
                         float& current, float& target, float slopeLimit, double now,
                         const LoudnessBallistics& b) noexcept
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr double never = std::numeric_limits<double>::infinity();

    // 1. Settled: a plain multiplication by the target's factor.
    if (slopeLimit == infinity && (target == current || std::abs (target - current) < 0.001f))
    {
        // Equality is tested besides the distance because two levels of minus infinity differ by
        // NaN. A finite slope limit takes the long way below, where it is applied. Clearing both
        // times makes the next movement wait for its hold afresh.
        applyConstant (in, out, n, settledFactor (target, SampleType()));
        current = target;
        state.lastDownTime = never;
        state.lastUpTime = never;
        state.slope = 0.0f;
        return 0.0f;
    }

    // 2. Direction
    const bool rising = target > current;
    const bool falling = target < current;
    float s = 0.0f;

    if (rising || falling)
    {
        // 3a. The opposite movement's time; the first movement also waits for its hold.
        const int hold = rising ? b.releaseHold : b.attackHold;
        // With a release hold of 1000 and the last fall at 5000, a rise at 5400 is held (1000 >
        // 400) and one at 6000 moves.
        double& opposite = rising ? state.lastDownTime : state.lastUpTime;
        if (opposite == never)
            opposite = now;

        // 3b-c.
        const float ramp = ((double) hold > now - opposite) ? infinity : (rising ? b.release : b.attack);

        if (rising)
            state.lastUpTime = now;
        else
            state.lastDownTime = now;

        // 3d.
        s = (target - current) / ramp;

        // 3e. Ballistics type
        switch (b.ballisticsType)
        {
            // The slope is taken afresh from the remaining distance, so the glide slows down: 12
            // dB down with an attack of 480 starts at -0.025, and after 240 samples it is only -6
            // / 480 = -0.0125.
            case 0: case 1: break;
            // The steeper of the old and new slopes wins, so the same fall keeps -0.025 to the
            // end. After a change of direction the old slope has the other sign and loses.
            case 2: case 3: s = rising ? std::max (state.slope, s) : std::min (state.slope, s); break;
            default: s = 0.0f; break;
        }

        // 3f. Rate mode
        const float r = rising ? b.releaseRate / b.sampleRate : -b.attackRate / b.sampleRate;
        switch (b.rateMode)
        {
            case 0: break;
            // The rate only caps the slope here, while mode 2 replaces it, even the 0 of a running
            // hold.
            case 1: s = rising ? std::min (r, s) : std::max (r, s); break;
            case 2: s = r; break;
            default: s = 0.0f; break;
        }
    }

    // 4. Slope limit: the target never lies above where the limit wants the gain at the end of
    //    the block; a rise never exceeds a positive limit, and a negative limit is the slowest
    //    fall allowed, so a required reduction is reached in time whatever the ballistics.
    {
        const float reachable = current + (float) n * slopeLimit;
        if (target > reachable)
        {
            // At -6 dB with n = 100 and a limit of -0.03, reachable is -9: a target of -8 is
            // lowered to -9, also for the caller, and a slope of -0.01 becomes -0.03, which
            // arrives on the last sample.
            target = reachable;
            if (s > slopeLimit)
                s = slopeLimit;
        }
        else if (slopeLimit < 0.0f && s > slopeLimit)
        {
            // In the same case a target of -12 stays, as it lies below -9, but the fall gets at
            // least the limit's speed.
            s = slopeLimit;
        }
    }

    // 5.
    state.slope = s;

    // 6. An infinite slope jumps to the target.
    if (std::isinf (s))
    {
        // An attack or release of 0 leads here. The ramp cannot take such a slope: its first
        // sample would compute 0 * infinity, a NaN, and safeFactor would mute it.
        applyConstant (in, out, n, settledFactor (target, SampleType()));
        current = target;
    }
    else
    {
        current = rampTo (in, out, current, target, s, n);
    }

    return s;
}

template float applyLoudnessGain<float> (LoudnessRampState&, const float*, float*, int, float&, float&, float, double, const LoudnessBallistics&) noexcept;
template float applyLoudnessGain<double> (LoudnessRampState&, const double*, double*, int, float&, float&, float, double, const LoudnessBallistics&) noexcept;

//==============================================================================
juce::StringArray checkRampProcessor (int n, int repetitions)
{
    juce::StringArray failures;

    if (n < 1)
    {
        failures.add ("blockSize > 0");
        return failures;
    }

    auto check = [&failures] (bool ok, const char* text)
    {
        if (! ok)
            failures.addIfNotAlreadyThere (text);
        return ok;
    };

    for (int repetition = 0; repetition < repetitions && failures.isEmpty(); ++repetition)
    {
        std::vector<float> src ((size_t) n, 1.0f);
        // Minus infinity marks samples that the ramp did not write: the input is all ones, so the
        // comparison below fails on them.
        std::vector<float> rmp ((size_t) n, -std::numeric_limits<float>::infinity());

        for (bool lufs : { false, true })
        {
            const float zeroLoudness = lufs ? 10.0f * std::log (1.0f) / std::log (10.0f) - 0.691f
                                            : std::max (20.0f * std::log10 (1.0f), -std::numeric_limits<float>::infinity());

            // Unity gain is 0 dB or -0.691 LUFS; both convert back to a factor of exactly 1, so
            // the test needs no tolerance.
            const float rmpActual = LoudnessRampProcessor::process (src.data(), rmp.data(), zeroLoudness, zeroLoudness, 0.0f, n, lufs);
            check (rmpActual == zeroLoudness, "rmpActual == zeroLoudness");

            for (int i = 0; i < n; ++i)
                if (! check (src[(size_t) i] == rmp[(size_t) i], "src[i] == rmp[i]"))
                    break;
        }

        const float s = -1.0f / (float) n;
        // Over n samples these change the level by about 0, -1, -0.5, -0.25, -2 and -4.
        const float steps[] { 0.0f, s, 0.5f * s, 0.25f * s, s + s, 4.0f * s };

        for (bool lufs : { false, true })
        {
            const float zeroLoudness = lufs ? 10.0f * std::log (1.0f) / std::log (10.0f) - 0.691f : 0.0f;

            for (float step : steps)
            {
                const float targetLoud = step * (float) n + zeroLoudness;
                const float rmpOutLoudness = LoudnessRampProcessor::process (src.data(), rmp.data(), zeroLoudness, targetLoud, step, n, lufs);
                check (rmpOutLoudness == targetLoud, "rmpOutLoudness == targetLoud");
            }
        }
    }

    return failures;
}

} // namespace qel
