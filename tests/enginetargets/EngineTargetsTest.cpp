#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <CountingAllocator.h>

#include <random>

using namespace qel;

namespace
{
constexpr double rate = 48000.0;

/** A signal of consecutive tone segments: (seconds, amplitude) each, one frequency. */
juce::AudioBuffer<float> tones (int channels, std::initializer_list<std::pair<double, float>> segments, double hz = 1000.0)
{
    int total = 0;
    for (auto [s, a] : segments)
        total += (int) (s * rate);
    juce::AudioBuffer<float> b (channels, total);
    int i = 0;
    for (auto [s, a] : segments)
        for (int k = 0; k < (int) (s * rate); ++k, ++i)
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, i, a * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return b;
}

juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed, float amplitude = 0.3f)
{
    juce::AudioBuffer<float> b (channels, samples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, d (rng));
    return b;
}

/** Runs a signal through the own stream in host blocks of 480 samples with advancing positions;
    returns the output and, per host block, the latest gain. */
juce::AudioBuffer<float> run (Loudness& e, const juce::AudioBuffer<float>& in, std::vector<float>* gains = nullptr,
                              const juce::AudioBuffer<float>* sidechain = nullptr, juce::int64 start = 0)
{
    constexpr int block = 480;
    const int channels = in.getNumChannels();
    juce::AudioBuffer<float> out (channels, in.getNumSamples());
    juce::AudioBuffer<float> buf (channels, block), sc (channels, block);
    for (int pos = 0; pos + block <= in.getNumSamples(); pos += block)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            buf.copyFrom (ch, 0, in, ch, pos, block);
            if (sidechain != nullptr)
                sc.copyFrom (ch, 0, *sidechain, ch, pos, block);
        }
        e.processBlock (buf, sidechain != nullptr ? sc : buf, buf, start + pos, false);
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, pos, buf, ch, 0, block);
        if (gains != nullptr)
            gains->push_back (e.getLatestGain());
    }
    return out;
}

float row (Loudness& e, int type, int channel, MeasurementType series)
{
    const auto t = e.getLatestMeasurements();
    const auto* m = t.find (0, type, channel);
    return m != nullptr ? (*m)[series] : std::numeric_limits<float>::quiet_NaN();
}

/** Downward compression at −40 LUFS, ratio 4, no knee, on per-channel momentary loudness. */
void compressor (Loudness& e, float threshold = -40.0f)
{
    e.setInt (10, 0);
    e.setInt (17, 1);
    e.setFloat (85, threshold);
    e.setFloat (87, 4.0f);
    e.setFloat (37, 0.0f);
}

float compressedGain (float source, float threshold = -40.0f)
{
    return source > threshold ? threshold + (source - threshold) / 4.0f - source : 0.0f;
}
} // namespace

//==============================================================================
TEST (EngineTargets, TheGainFollowsTheLookaheadWindowOfTheAudioItIsAppliedTo)
{
    // A 30 dB step under fast downward compression. The gain of each block is computed from the
    // measurements of that very block ("OFF") or of the block the look-ahead (50 ms) further on
    // ("Offset"), so the gain falls when the step reaches the audio, or 50 ms before it does.
    struct Case { int mode; double earliestMs, latestMs; };
    for (auto c : { Case { 0, 0.0, 15.0 }, Case { 1, -50.0, -35.0 } })
    {
        Loudness e;
        compressor (e, -30.0f);
        e.setInt (25, 1);          // "Natural: direct"
        e.setInt (4, 1);
        e.setFloat (18, 1.0f);     // attack 1 ms
        e.setFloat (39, 50.0f);    // look-ahead 50 ms (budget 100 ms)
        e.setInt (8, c.mode);
        e.prepare (rate, 480, 1, 1);
        const int latency = e.getStreamLatency();

        const auto in = tones (1, { { 2.0, 0.01f }, { 1.0, 0.316f } });
        const auto out = run (e, in);

        // Gain of 48-sample windows of the input, read where they leave the engine.
        const int step = (int) (2.0 * rate);
        int firstReduced = -1;
        for (int w = (int) rate; w + 48 + latency <= in.getNumSamples(); w += 48)
        {
            double a = 0, b = 0;
            for (int i = 0; i < 48; ++i)
            {
                a += juce::square ((double) in.getSample (0, w + i));
                b += juce::square ((double) out.getSample (0, w + i + latency));
            }
            if (10.0 * std::log10 (b / a) < -1.0)
            {
                firstReduced = w;
                break;
            }
        }
        ASSERT_GE (firstReduced, 0) << "mode " << c.mode;
        const double ms = (firstReduced - step) * 1000.0 / rate;
        EXPECT_GE (ms, c.earliestMs) << "mode " << c.mode;
        EXPECT_LE (ms, c.latestMs) << "mode " << c.mode;
    }
}

TEST (EngineTargets, EveryMeasuredTypeGetsSourceTargetAndOutput)
{
    // While every type is measured (file analysis), every type and channel gets a row with its
    // own source, a target and its output measurement.
    Loudness e;
    compressor (e);
    e.prepare (rate, 480, 2, 2);
    e.setOptimizationState (2);
    run (e, tones (2, { { 3.0, 0.316f } }));

    const float drivingSource = row (e, 0, 0, Source);
    const float drivingTarget = row (e, 0, 0, Target);
    ASSERT_TRUE (std::isfinite (drivingSource));
    EXPECT_NEAR (drivingTarget - drivingSource, compressedGain (drivingSource), 0.05f);

    // Every other type's row carries the driving type's target loudness forward from its own
    // source; on a steady tone its Target meets the driving Target.
    for (int type = 0; type < 12; ++type)
        for (int ch = 0; ch < (gain_types::isLinked (type) ? 1 : 2); ++ch)
        {
            ASSERT_TRUE (std::isfinite (row (e, type, ch, Source))) << "type " << type << " channel " << ch;
            EXPECT_NEAR (row (e, type, ch, Target), drivingTarget, 0.05f) << "type " << type << " channel " << ch;
            EXPECT_TRUE (std::isfinite (row (e, type, ch, Output))) << "type " << type << " channel " << ch;
        }
    e.setOptimizationState (0);
}

TEST (EngineTargets, LowLevelHandlingShapesTheAttackBelowTheSourceRange)
{
    // Loud, then quiet, then a little louder — both quiet levels below the source minimum.
    // The last step asks for more reduction: "Makeup" and a synchronous gate attack as usual,
    // "Bypass" holds the gain, a gate whose release time (3 s) shapes the attack creeps.
    struct Case { const char* name; int lowLevel; int gateReleaseMode; float minChange, maxChange; };
    const Case cases[] {
        { "makeup", 0, 0, 3.0f, 4.5f },
        { "bypass", 2, 0, -0.1f, 0.1f },
        { "gate sync", 3, 0, 3.0f, 4.5f },
        { "gate ms", 3, 1, 0.1f, 1.5f },
    };

    for (const auto& c : cases)
    {
        Loudness e;
        compressor (e);
        e.setFloat (29, -20.0f);       // source minimum
        e.setInt (20, c.lowLevel);
        e.setInt (30, c.gateReleaseMode);
        e.setFloat (140, 3000.0f);     // gate release 3 s
        e.prepare (rate, 480, 1, 1);

        std::vector<float> gains;
        run (e, tones (1, { { 1.0, 0.316f }, { 2.0, 0.0316f }, { 0.6, 0.0562f } }), &gains);
        const float beforeStep = gains[(size_t) (3.0 * rate / 480) - 1];
        const float change = beforeStep - gains.back();
        EXPECT_GE (change, c.minChange) << c.name;
        EXPECT_LE (change, c.maxChange) << c.name;
    }
}

TEST (EngineTargets, ReleaseHoldKeepsTheGainAfterTheLevelDrops)
{
    auto gainsWithHold = [] (float holdMs)
    {
        Loudness e;
        compressor (e);
        e.setInt (5, 1);               // release in ms
        e.setFloat (47, holdMs);
        e.prepare (rate, 480, 1, 1);
        std::vector<float> gains;
        run (e, tones (1, { { 1.0, 0.316f }, { 1.0, 0.0316f } }), &gains);
        return gains;
    };

    const auto free = gainsWithHold (0.0f);
    const auto held = gainsWithHold (500.0f);
    const float loudGain = free[(size_t) (rate / 480) - 10];
    ASSERT_LT (loudGain, -15.0f);

    // The first block whose gain rose by 3 dB without a hold; 200 ms later the held gain has
    // not moved, 650 ms later (the hold is counted from the first rise) it has released too.
    size_t rise = (size_t) (rate / 480) - 10;
    while (rise < free.size() && free[rise] < loudGain + 3.0f)
        ++rise;
    ASSERT_LT (rise + 65, free.size());
    EXPECT_NEAR (held[rise + 20], loudGain, 0.5f);
    EXPECT_GT (held[rise + 65], loudGain + 10.0f);
}

TEST (EngineTargets, VibeCheckSwingsBetweenMinusAndPlusSixStartingDownwards)
{
    Loudness e;
    e.setInt (10, 0);
    e.setBool (21, true);
    e.prepare (rate, 480, 1, 1);
    std::vector<float> gains;
    run (e, tones (1, { { 3.0, 0.1f } }), &gains);

    const auto firstBelow = std::find_if (gains.begin(), gains.end(), [] (float g) { return g < -5.9f; });
    const auto firstAbove = std::find_if (gains.begin(), gains.end(), [] (float g) { return g > 5.9f; });
    ASSERT_NE (firstBelow, gains.end());
    ASSERT_NE (firstAbove, gains.end());
    EXPECT_LT (firstBelow, firstAbove);
    EXPECT_GE (*std::min_element (gains.begin(), gains.end()), -6.05f);
    EXPECT_LE (*std::max_element (gains.begin(), gains.end()), 6.05f);
    // ... and turns again after reaching +6.
    EXPECT_NE (std::find_if (firstAbove, gains.end(), [] (float g) { return g < 0.0f; }), gains.end());
}

//==============================================================================
TEST (EngineDetectorPath, MonitorModesRouteTheDelayedDetectorSignal)
{
    // With the sidechain as detector: "Pre-EQ" plays the sidechain as the audio is delayed,
    // "Post-EQ" plays it through the equaliser (a 5 kHz high-pass removes a 100 Hz tone),
    // "Delta" plays what the equaliser changes (nothing while it is inactive).
    struct Case { int mode; bool highPass; };
    for (auto c : { Case { 2, false }, Case { 3, true }, Case { 4, false } })
    {
        Loudness e;
        e.setBool (0, true);
        e.setInt (53, c.mode);
        e.setBool (70, c.highPass);
        e.setFloat (157, 5000.0f);
        e.prepare (rate, 480, 2, 2);
        const int latency = e.getStreamLatency();

        const auto in = noise (2, (int) rate, 3);
        const auto sc = tones (2, { { 1.0, 0.5f } }, 100.0);
        const auto out = run (e, in, nullptr, &sc);

        const int from = latency + 2048;   // after the 5 ms fade-in
        double maxError = 0.0, energy = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < out.getNumSamples(); ++i)
            {
                const float y = out.getSample (ch, i);
                maxError = std::max (maxError, (double) std::abs (y - sc.getSample (ch, i - latency)));
                energy += (double) y * y;
            }
        const double rms = std::sqrt (energy / (2.0 * (out.getNumSamples() - from)));

        if (c.mode == 2)
            EXPECT_LT (maxError, 1.0e-6);
        else if (c.mode == 3)
            EXPECT_LT (rms, 0.5 * 0.707 * 0.01);   // 40 dB below the tone
        else
            EXPECT_EQ (rms, 0.0);
    }
}

TEST (EngineDetectorPath, MonitorOffPlaysTheAudioEvenWithTheSidechainAsDetector)
{
    Loudness e;
    e.setBool (0, true);
    e.setBool (70, true);
    e.setFloat (157, 5000.0f);
    e.prepare (rate, 480, 2, 2);
    const int latency = e.getStreamLatency();

    const auto in = noise (2, (int) rate, 5);
    const auto sc = noise (2, (int) rate, 6);
    const auto out = run (e, in, nullptr, &sc);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i - latency)) << ch << " " << i;
}

TEST (EngineDetectorPath, MetersFollowTheWholeEqualiserGlide)
{
    // A 100 Hz tone; the detector high-pass is switched on and glides from 90 Hz to 5 kHz.
    // The meters must end near the target, not stay at the glide's first step.
    Loudness e;
    e.setInt (10, 0);
    e.prepare (rate, 480, 1, 1);
    run (e, tones (1, { { 1.0, 0.3f } }, 100.0));
    const float before = row (e, 0, 0, Source);
    ASSERT_TRUE (std::isfinite (before));

    e.setFloat (157, 5000.0f);
    e.setBool (70, true);
    run (e, tones (1, { { 4.0, 0.3f } }, 100.0), nullptr, nullptr, (juce::int64) rate);
    const float after = row (e, 0, 0, Source);
    EXPECT_LT (after, before - 40.0f);
}

TEST (EngineDetectorPath, ContourTypeReachesTheMeters)
{
    // A-weighting reads a 100 Hz tone about 19 dB lower than K-weighting.
    auto measure = [] (int contour)
    {
        Loudness e;
        e.setInt (10, 0);
        e.prepare (rate, 480, 1, 1);
        e.setInt (39, contour);
        run (e, tones (1, { { 1.5, 0.3f } }, 100.0));
        return row (e, 0, 0, Source);
    };
    const float k = measure (0);
    const float a = measure (3);
    ASSERT_TRUE (std::isfinite (k));
    EXPECT_LT (a, k - 12.0f);
}

//==============================================================================
TEST (EngineTargets, SteadyStateAllocatesNothingWithEveryPieceActive)
{
    // Sidechain, a sorting look-ahead statistic, every type measured, the vibe check, the low-level
    // gate, a limiter and a gliding detector equaliser with its monitor on.
    for (int mode : { 5, 6, 8 })
    {
        Loudness e;
        e.setBool (0, true);
        e.setInt (8, mode);
        e.setBool (21, true);
        e.setInt (20, 3);
        e.setInt (29, 2);
        e.setInt (30, 1);
        e.setInt (26, 1);
        e.setInt (53, 3);
        e.setBool (70, true);
        e.setBool (68, true);
        e.prepare (rate, 1024, 2, 2);
        e.setOptimizationState (2);

        auto in = noise (2, 1024, 1);
        juce::AudioBuffer<double> dIn (2, 1024);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i)
                dIn.setSample (ch, i, in.getSample (ch, i));

        juce::int64 pos = 0;
        for (int i = 0; i < 20; ++i, pos += 1024)
        {
            e.processBlock (in, in, in, pos, false);
            e.processBlock (dIn, dIn, dIn, pos, false);
        }

        // Parameter writes notify the store's listeners; they happen off the audio path here.
        float frequency = 200.0f;
        long allocations = 0;
        testsupport::startCountingAllocations();
        std::mt19937 rng (4);
        for (int i = 0; i < 300; ++i)
        {
            const int n = std::uniform_int_distribution<int> (0, 1024) (rng);
            float* fp[] { in.getWritePointer (0), in.getWritePointer (1) };
            juce::AudioBuffer<float> view (fp, 2, n);
            e.processBlock (view, view, view, pos, false);
            double* dp[] { dIn.getWritePointer (0), dIn.getWritePointer (1) };
            juce::AudioBuffer<double> dView (dp, 2, n);
            e.processBlock (dView, dView, dView, pos, false);
            pos += n;
            if (i % 50 == 0)
            {
                allocations += testsupport::countedAllocations();
                testsupport::stopCountingAllocations();
                frequency *= 2.0f;
                e.setFloat (157, frequency);
                testsupport::startCountingAllocations();
            }
        }
        allocations += testsupport::countedAllocations();
        testsupport::stopCountingAllocations();
        EXPECT_EQ (allocations, 0) << "mode " << mode;
        e.setOptimizationState (0);
    }
}
