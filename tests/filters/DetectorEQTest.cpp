#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace qel;

namespace
{
LoudnessDetectorEQ preparedEq (const LoudnessDetectorEQSettings& s, double fs = 48000.0, int channels = 1)
{
    LoudnessDetectorEQ eq;
    eq.prepare (channels, fs, 512);
    eq.setParameters (s);
    return eq;
}

// Gain in dB of the equaliser for a steady sine, measured after the filters settle.
double measuredGainDb (LoudnessDetectorEQ& eq, double frequency, double fs = 48000.0)
{
    const int n = 512;
    std::vector<float> block (n);
    double phase = 0.0, inEnergy = 0.0, outEnergy = 0.0;
    const double delta = 2.0 * juce::MathConstants<double>::pi * frequency / fs;

    for (int b = 0; b < 400; ++b)
    {
        for (auto& x : block)
        {
            x = (float) std::sin (phase);
            phase += delta;
        }
        const float* y = eq.processMix (0, block.data(), n);
        if (b >= 200)
            for (int i = 0; i < n; ++i)
            {
                inEnergy += (double) block[(size_t) i] * block[(size_t) i];
                outEnergy += (double) y[i] * y[i];
            }
    }
    return 10.0 * std::log10 (outEnergy / inEnergy);
}
} // namespace

TEST (DetectorEQ, SlopesAndButterworthQs)
{
    const int orders[] { 1, 2, 3, 4, 6, 8 };
    for (int slope = 0; slope < 6; ++slope)
        EXPECT_EQ (getFilterOrderForSlope (slope), orders[slope]);
    EXPECT_EQ (getFilterOrderForSlope (6), 1);
    EXPECT_EQ (getFilterOrderForSlope (-1), 1);

    struct Case { int order; bool firstOrder; std::vector<double> q; };
    const Case cases[] { { 1, true, {} }, { 2, false, { 0.7071 } }, { 3, true, { 1.0 } }, { 4, false, { 0.5412, 1.3066 } },
                         { 6, false, { 0.5176, 0.7071, 1.9319 } }, { 8, false, { 0.5098, 0.6013, 0.9000, 2.5629 } } };

    for (const auto& c : cases)
    {
        bool firstOrder = false;
        double q[4] {};
        ASSERT_EQ (LoudnessDetectorEQ::butterworthQs (c.order, firstOrder, q), (int) c.q.size()) << c.order;
        EXPECT_EQ (firstOrder, c.firstOrder) << c.order;
        for (size_t i = 0; i < c.q.size(); ++i)
            EXPECT_NEAR (q[i], c.q[i], 5.0e-5) << c.order;
    }

    LoudnessDetectorEQSettings s;
    s.highPassEnabled = true;
    s.highPassSlope = 4;   // 36 dB/oct
    s.lowPassEnabled = true;
    s.lowPassSlope = 0;    // 6 dB/oct
    const auto eq = preparedEq (s);
    EXPECT_EQ (eq.getHighPassBiquads(), 3);
    EXPECT_FALSE (eq.hasHighPassFirstOrder());
    EXPECT_EQ (eq.getLowPassBiquads(), 0);
    EXPECT_TRUE (eq.hasLowPassFirstOrder());
}

TEST (DetectorEQ, FrequencyClampsAndSwap)
{
    LoudnessDetectorEQSettings s;
    s.lowPassEnabled = s.highPassEnabled = true;
    s.lowPassFreq = 30000.0f;
    s.highPassFreq = 5.0f;
    auto eq = preparedEq (s);
    EXPECT_EQ (eq.getDesignHigh(), 23520.0f);
    EXPECT_EQ (eq.getDesignLow(), 20.0f);

    // A high-pass above the low-pass swaps the two: the band between them passes.
    s.highPassFreq = 5000.0f;
    s.lowPassFreq = 1000.0f;
    eq.setParameters (s);
    EXPECT_EQ (eq.getDesignLow(), 1000.0f);
    EXPECT_EQ (eq.getDesignHigh(), 5000.0f);
    EXPECT_NEAR (measuredGainDb (eq, 2236.0), 0.0, 0.5);
    EXPECT_LT (measuredGainDb (eq, 200.0), -20.0);
    EXPECT_LT (measuredGainDb (eq, 20000.0), -20.0);

    // Without a sample rate the raw frequencies are kept.
    LoudnessDetectorEQ unprepared;
    unprepared.setParameters (s);
    EXPECT_EQ (unprepared.getDesignLow(), 5000.0f);
    EXPECT_EQ (unprepared.getMagnitudeResponse (1000.0), 0.0f);
}

TEST (DetectorEQ, DisabledLowPassDoesNotMoveTheHighPass)
{
    // High-pass on at 5 kHz, low-pass off but left at 1 kHz: the high-pass stays at 5 kHz.
    LoudnessDetectorEQSettings s;
    s.highPassEnabled = true;
    s.highPassFreq = 5000.0f;
    s.lowPassEnabled = false;
    s.lowPassFreq = 1000.0f;
    auto eq = preparedEq (s);

    EXPECT_EQ (eq.getDesignLow(), 5000.0f);
    EXPECT_NEAR (eq.getMagnitudeResponse (5000.0), -3.0103, 0.01);
    EXPECT_LT (eq.getMagnitudeResponse (1000.0), -25.0f);
    EXPECT_LT (measuredGainDb (eq, 1000.0), -25.0);

    // And the other way round: a disabled high-pass above an enabled low-pass.
    LoudnessDetectorEQSettings t;
    t.lowPassEnabled = true;
    t.lowPassFreq = 1000.0f;
    t.highPassEnabled = false;
    t.highPassFreq = 5000.0f;
    eq.setParameters (t);
    EXPECT_EQ (eq.getDesignHigh(), 1000.0f);
    EXPECT_NEAR (eq.getMagnitudeResponse (1000.0), -3.0103, 0.01);
}

TEST (DetectorEQ, MagnitudeResponseMatchesProcessing)
{
    LoudnessDetectorEQSettings s;
    s.highPassEnabled = true;
    s.highPassFreq = 90.0f;
    auto eq = preparedEq (s);
    EXPECT_NEAR (eq.getMagnitudeResponse (90.0), -3.0103, 0.01);
    EXPECT_NEAR (eq.getMagnitudeResponse (10000.0), 0.0, 0.01);

    struct Case { int shape; float gain; float q; bool hp; bool lp; int slope; double f; };
    const Case cases[] {
        { 0, 6.0f, 1.0f, false, false, 1, 1000.0 },   // bell at its centre
        { 1, -9.0f, 0.707f, false, false, 1, 100.0 }, // low shelf
        { 2, 4.0f, 1.0f, true, false, 3, 8000.0 },    // high shelf with a 24 dB/oct high-pass
        { 3, 3.0f, 2.0f, false, true, 5, 700.0 },     // band-pass off centre, 48 dB/oct low-pass
        { 0, 6.0f, 1.0f, true, true, 2, 150.0 },      // 18 dB/oct both ends
    };

    for (const auto& c : cases)
    {
        LoudnessDetectorEQSettings t;
        t.midBandEnabled = true;
        t.midBandShape = c.shape;
        t.midBandGain = c.gain;
        t.midBandQ = c.q;
        t.highPassEnabled = c.hp;
        t.lowPassEnabled = c.lp;
        t.highPassSlope = t.lowPassSlope = c.slope;
        t.lowPassFreq = 2000.0f;
        t.trim = -2.0f;
        t.mix = 0.75f;
        auto e = preparedEq (t);
        EXPECT_NEAR (measuredGainDb (e, c.f), e.getMagnitudeResponse (c.f), 0.05) << "shape " << c.shape;
    }

    LoudnessDetectorEQSettings bell;
    bell.midBandEnabled = true;
    bell.midBandGain = 6.0f;
    bell.midBandQ = 1.0f;
    EXPECT_NEAR (preparedEq (bell).getMagnitudeResponse (1000.0), 6.0, 0.01);

    // Mix 0: flat at the trim.
    LoudnessDetectorEQSettings flat = s;
    flat.mix = 0.0f;
    flat.trim = 3.0f;
    const auto f = preparedEq (flat);
    EXPECT_NEAR (f.getMagnitudeResponse (20.0), 3.0, 1.0e-4);
    EXPECT_NEAR (f.getMagnitudeResponse (5000.0), 3.0, 1.0e-4);
}

TEST (DetectorEQ, InactiveBandsAndTrimOnly)
{
    std::vector<float> x (64, 0.5f);

    LoudnessDetectorEQ off = preparedEq ({});
    const auto out = off.process (0, x.data(), 64);
    EXPECT_EQ (out.dry, x.data());
    EXPECT_EQ (out.wet, x.data());
    EXPECT_EQ (off.processMix (0, x.data(), 64), x.data());

    // A bell without gain leaves the mid section identity; a band-pass without gain filters.
    LoudnessDetectorEQSettings bell;
    bell.midBandEnabled = true;
    EXPECT_FALSE (preparedEq (bell).isMidActive());
    bell.midBandShape = 3;
    EXPECT_TRUE (preparedEq (bell).isMidActive());

    // Mix 0.5, filters off, trim +6 dB: the input times 10^(6/20).
    LoudnessDetectorEQSettings trim;
    trim.trim = 6.0f;
    trim.mix = 0.5f;
    auto eq = preparedEq (trim);
    const float* y = eq.processMix (0, x.data(), 64);
    EXPECT_NE (y, x.data());
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ (y[i], 0.5f * std::pow (10.0f, 0.3f));

    // An unknown channel passes through instead of touching memory it does not own.
    const auto bad = eq.process (5, x.data(), 64);
    EXPECT_EQ (bad.wet, x.data());
}

TEST (DetectorEQ, StatesCarryOverARedesignAndResetRepeats)
{
    LoudnessDetectorEQSettings s;
    s.highPassEnabled = true;
    s.highPassFreq = 200.0f;
    auto eq = preparedEq (s);

    std::vector<float> impulse (256, 0.0f);
    impulse[0] = 1.0f;
    auto filtered = [&eq, &impulse]
    {
        const float* w = eq.process (0, impulse.data(), 256).wet;
        return std::vector<float> (w, w + 256);
    };

    const auto first = filtered();
    eq.resetStates();
    const auto second = filtered();
    EXPECT_EQ (first, second);
    EXPECT_NE (first[1], 0.0f);

    // Changing a setting keeps the memory: the tail of the impulse continues.
    eq.resetStates();
    eq.process (0, impulse.data(), 256);
    s.highPassFreq = 201.0f;
    eq.setParameters (s);
    std::vector<float> silence (16, 0.0f);
    EXPECT_NE (eq.process (0, silence.data(), 16).wet[0], 0.0f);
}

//==============================================================================
TEST (DetectorEQSmoother, NaturalAndInertialGlides)
{
    LoudnessDetectorEQSettings s;
    s.midBandFreq = 1000.0f;
    const LoudnessDetectorEQSmoother::Timing natural { 512, 5120.0f, 5120.0f, 1 };

    LoudnessDetectorEQSmoother smoother;
    EXPECT_EQ (smoother.process (s, natural, 0, 0.0f).midBandFreq, 1000.0f);   // first call adopts

    s.midBandFreq = 2000.0f;
    s.highPassEnabled = true;
    auto out = smoother.process (s, natural, 1, 0.0f);
    EXPECT_NEAR (std::log2 (out.midBandFreq / 1000.0f), 0.1, 1.0e-5);
    EXPECT_TRUE (out.highPassEnabled);   // switches take the target at once
    out = smoother.process (s, natural, 2, 0.0f);
    EXPECT_NEAR (std::log2 (out.midBandFreq / 1000.0f), 0.1 + 0.09, 1.0e-5);

    // Inertial keeps at least the previous block's speed.
    const LoudnessDetectorEQSmoother::Timing inertial { 512, 5120.0f, 5120.0f, 3 };
    LoudnessDetectorEQSmoother i;
    s.midBandFreq = 1000.0f;
    i.process (s, inertial, 0, 0.0f);
    s.midBandFreq = 2000.0f;
    i.process (s, inertial, 1, 0.0f);
    out = i.process (s, inertial, 2, 0.0f);
    EXPECT_NEAR (std::log2 (out.midBandFreq / 1000.0f), 0.2, 1.0e-5);
    int blocks = 2;
    while (std::abs (std::log2 (out.midBandFreq / 2000.0f)) > 0.001f && blocks < 100)
        out = i.process (s, inertial, ++blocks, 0.0f);
    EXPECT_EQ (blocks, 10);   // linear: the whole octave in ten blocks
    EXPECT_NEAR (out.midBandFreq, 2000.0f, 0.01f);

    // A target within 0.001 is ignored; a zero time jumps.
    LoudnessDetectorEQSmoother j;
    LoudnessDetectorEQSettings g;
    j.process (g, natural, 0, 0.0f);
    g.midBandGain = 0.0005f;
    EXPECT_EQ (j.process (g, natural, 1, 0.0f).midBandGain, 0.0f);
    g.midBandGain = 6.0f;
    EXPECT_EQ (j.process (g, { 512, 0.0f, 0.0f, 1 }, 2, 0.0f).midBandGain, 6.0f);
    g.mix = 0.0f;   // falling: uses the attack time
    EXPECT_FLOAT_EQ (j.process (g, { 512, 1024.0f, 0.0f, 1 }, 3, 0.0f).mix, 0.5f);
}

TEST (DetectorEQSmoother, DitheredGainMovesInWholeSteps)
{
    LoudnessDetectorEQSettings s;
    const LoudnessDetectorEQSmoother::Timing dithered { 512, 0.0f, 0.0f, 0 };
    LoudnessDetectorEQSmoother smoother;
    smoother.process (s, dithered, 0, 1.0f);

    s.midBandGain = 1.3f;
    s.trim = -0.6f;
    const auto out = smoother.process (s, dithered, 1, 1.0f);

    // First draws of the generator from its seed
    EXPECT_EQ (smoother.getDitherState(), 36453635u);
    EXPECT_NEAR (smoother.getDitherOffset(), 0.18763f * 0.25f, 1.0e-5);

    const float gainSteps = out.midBandGain / 0.25f;
    const float trimSteps = out.trim / 0.25f;
    EXPECT_EQ (gainSteps, std::round (gainSteps));
    EXPECT_EQ (trimSteps, std::round (trimSteps));
    EXPECT_EQ (out.midBandGain, 1.25f);

    // The same block counter draws nothing new.
    smoother.process (s, dithered, 1, 1.0f);
    EXPECT_EQ (smoother.getDitherState(), 36453635u);
}

TEST (DetectorEQSmoother, EqualiserFedEveryBlockFollowsTheGlideToItsEnd)
{
    // A meter's equaliser given the smoothed settings every block ends up with the
    // target design, not with the first step of the glide.
    LoudnessDetectorEQSettings s;
    s.highPassEnabled = true;
    s.highPassFreq = 100.0f;
    const LoudnessDetectorEQSmoother::Timing timing { 48, 2400.0f, 2400.0f, 1 };

    LoudnessDetectorEQSmoother smoother;
    LoudnessDetectorEQ meterEq;
    meterEq.prepare (1, 48000.0, 48);
    meterEq.setParameters (smoother.process (s, timing, 0, 0.0f));

    s.highPassFreq = 1000.0f;
    for (int block = 1; block < 2000; ++block)
        meterEq.setParameters (smoother.process (s, timing, block, 0.0f));

    const auto target = preparedEq (s);
    EXPECT_NEAR (meterEq.getDesignLow(), 1000.0f, 1.0f);
    EXPECT_NEAR (meterEq.getMagnitudeResponse (1000.0), target.getMagnitudeResponse (1000.0), 0.01);
}

TEST (DetectorEQ, FrequencyAxisScales)
{
    const std::pair<float, float> range { 20.0f, 20000.0f };
    for (int scale = 0; scale < 5; ++scale)
    {
        EXPECT_EQ (frequencyToProportion (20.0f, range, scale), 0.0f);
        EXPECT_EQ (frequencyToProportion (20000.0f, range, scale), 1.0f);
        EXPECT_EQ (frequencyToProportion (5.0f, range, scale), 0.0f);
        EXPECT_NEAR (proportionToFrequency (frequencyToProportion (1000.0f, range, scale), range, scale), 1000.0f, 0.5f) << scale;
        EXPECT_FLOAT_EQ (proportionToFrequency (2.0f, range, scale), 20000.0f);
        EXPECT_LE (proportionToFrequency (2.0f, range, scale), 20000.0f);
    }
    EXPECT_NEAR (frequencyToProportion (632.4555f, range, 1), 0.5f, 1.0e-5f);
    EXPECT_EQ (frequencyToProportion (100.0f, { 1000.0f, 1000.0f }, 1), 0.0f);
    EXPECT_EQ (proportionToFrequency (0.5f, { 1000.0f, 10.0f }, 2), 1000.0f);
}

//==============================================================================
TEST (MonitorTransition, RampLengths)
{
    LoudnessMonitorTransition t;
    const std::pair<double, int> cases[] { { 48000.0, 240 }, { 44100.0, 220 }, { 1000.0, 16 }, { 768000.0, 2048 } };
    for (auto [fs, length] : cases)
    {
        t.setSampleRate (fs);
        EXPECT_EQ (t.getRampLength(), length);
    }
}

TEST (MonitorTransition, FadeInCrossfadeAndFadeOut)
{
    LoudnessMonitorTransition t;
    t.setSampleRate (48000.0);
    t.reserve (512);

    // On from 0: mix rises to exactly 1 over 240 samples, no crossfade.
    t.setMode (3);
    EXPECT_EQ (t.currentMode, 3);
    EXPECT_FALSE (t.crossfading);
    t.fillMixRamp (512);
    EXPECT_LT (t.mixRamp[238], 1.0f);
    EXPECT_EQ (t.mixRamp[239], 1.0f);
    EXPECT_EQ (t.mix, 1.0f);
    t.finishBlock (3);

    // 2 while monitoring 3: crossfade over one ramp, then 2 is current.
    t.setMode (2);
    EXPECT_TRUE (t.crossfading);
    EXPECT_EQ (t.fromMode, 3);
    EXPECT_EQ (t.targetMode, 2);
    t.fillFadeRamp (100);
    t.finishBlock (2);
    EXPECT_TRUE (t.crossfading);

    // The parameter still reads 2 on the next block: the crossfade continues.
    t.setMode (2);
    EXPECT_TRUE (t.crossfading);
    EXPECT_NEAR (t.fadePosition, 100.0f / 240.0f, 1.0e-5);

    // Back to 3 before the end: a new crossfade from 2 to 3 that starts at the audible blend.
    t.setMode (3);
    EXPECT_TRUE (t.crossfading);
    EXPECT_EQ (t.fromMode, 2);
    EXPECT_EQ (t.targetMode, 3);
    EXPECT_NEAR (t.fadePosition, 140.0f / 240.0f, 1.0e-5);
    t.fillFadeRamp (512);
    EXPECT_EQ (t.fadeRamp[511], 1.0f);
    t.finishBlock (3);
    EXPECT_FALSE (t.crossfading);
    EXPECT_EQ (t.currentMode, 3);

    // Off: mode 3 stays audible while mix falls over one ramp, even in small blocks.
    for (int block = 0; block < 4; ++block)
    {
        t.setMode (0);
        t.fillMixRamp (64);
        t.finishBlock (0);
        EXPECT_EQ (t.currentMode, block < 3 ? 3 : 0) << block;
    }
    EXPECT_EQ (t.mix, 0.0f);
    EXPECT_EQ (t.targetMode, 0);
    EXPECT_FALSE (t.isMonitoring());
}

namespace
{
struct MonitorRig
{
    LoudnessDetectorEQBlock block;
    juce::AudioBuffer<float> out { 2, 480 };
    std::vector<float> normal0 = std::vector<float> (480, 0.25f), normal1 = std::vector<float> (480, -0.25f);
    std::vector<float> det0 = std::vector<float> (480, 0.5f), det1 = std::vector<float> (480, 0.75f);

    MonitorRig() { block.prepare (2, 48000.0, 480); }

    void run (int mode, const LoudnessDetectorEQSettings& s = {}, int n = 480)
    {
        const float* normal[] { normal0.data(), normal1.data() };
        const float* detector[] { det0.data(), det1.data() };
        processDetectorEQ (block, out, normal, detector, 2, n, mode, s);
    }
};
} // namespace

TEST (ProcessDetectorEQ, MonitorOnMixesTheChosenSignal)
{
    MonitorRig rig;
    rig.run (0);
    EXPECT_EQ (rig.out.getSample (0, 100), 0.25f);
    EXPECT_EQ (rig.out.getSample (1, 100), -0.25f);

    // Pre-EQ with a +6 dB trim: after the 240-sample fade the output is the trimmed detector.
    LoudnessDetectorEQSettings trim;
    trim.trim = 6.0f;
    rig.run (2, trim);
    EXPECT_NE (rig.out.getSample (0, 0), 0.25f);
    EXPECT_FLOAT_EQ (rig.out.getSample (0, 300), 0.5f * std::pow (10.0f, 0.3f));
    EXPECT_FLOAT_EQ (rig.out.getSample (1, 479), 0.75f * std::pow (10.0f, 0.3f));

    // Delta with an inactive equaliser is silence.
    MonitorRig delta;
    delta.run (4);
    EXPECT_EQ (delta.out.getSample (0, 479), 0.0f);
    EXPECT_EQ (delta.out.getSample (1, 479), 0.0f);
}

TEST (ProcessDetectorEQ, DoubleBlockWithTheMonitorOffIsCopiedExactly)
{
    LoudnessDetectorEQBlock block;
    block.prepare (1, 48000.0, 64);
    juce::AudioBuffer<double> out (1, 64);
    std::vector<double> normal (64);
    for (size_t i = 0; i < normal.size(); ++i)
        normal[i] = 0.1 + 1.0e-12 * (double) i;   // not representable in float
    const double* normals[] { normal.data() };

    processDetectorEQ (block, out, normals, normals, 1, 64, 0, {});
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (out.getSample (0, i), normal[(size_t) i]);

    // With the monitor on, the path runs in single precision.
    for (int b = 0; b < 5; ++b)
        processDetectorEQ (block, out, normals, normals, 1, 64, 3, {});
    EXPECT_EQ (out.getSample (0, 63), (double) (float) normal[63]);
    EXPECT_NE (out.getSample (0, 63), normal[63]);

    // No channels or no samples: the output is cleared.
    processDetectorEQ (block, out, normals, normals, 0, 64, 3, {});
    EXPECT_TRUE (out.hasBeenCleared());
    EXPECT_EQ (out.getSample (0, 10), 0.0);
}

TEST (DetectorEQ, ProcessingEqualsSectionBySectionFiltering)
{
    // Reference: the block through each designed section in turn (transposed direct
    // form II in single precision), with the band-pass gain after the mid band.
    LoudnessDetectorEQSettings s;
    s.highPassEnabled = s.lowPassEnabled = s.midBandEnabled = true;
    s.highPassSlope = 2;   // first order + one biquad
    s.lowPassSlope = 5;    // four biquads
    s.highPassFreq = 120.0f;
    s.lowPassFreq = 6000.0f;
    s.midBandShape = 3;
    s.midBandGain = 4.5f;
    s.trim = 1.5f;

    for (int shape : { 3, 0 })
    {
        s.midBandShape = shape;
        auto eq = preparedEq (s, 44100.0, 2);
        const auto* sec = eq.getSections (1);
        ASSERT_NE (sec, nullptr);
        std::vector<LoudnessDetectorEQ::Section> ref (sec, sec + LoudnessDetectorEQ::numSections);

        juce::Random rnd (3);
        std::vector<float> in (1000);
        for (auto& x : in)
            x = rnd.nextFloat() - 0.5f;

        std::vector<float> expected (in.size());
        const float trim = std::pow (10.0f, s.trim / 20.0f);
        for (size_t i = 0; i < in.size(); ++i)
            expected[i] = in[i] * trim;

        auto run = [&expected] (LoudnessDetectorEQ::Section& q)
        {
            for (auto& x : expected)
            {
                const float y = q.b0 * x + q.z1;
                q.z1 = q.b1 * x + q.z2 - q.a1 * y;
                q.z2 = q.b2 * x - q.a2 * y;
                x = y;
            }
        };
        for (int k = 0; k <= 1; ++k) run (ref[(size_t) k]);
        run (ref[10]);
        if (shape == 3)
            for (auto& x : expected)
                x = x * std::pow (10.0f, s.midBandGain / 20.0f);
        for (int k = 5; k <= 9; ++k) run (ref[(size_t) k]);

        std::vector<float> out;
        size_t done = 0;
        for (int len : { 1, 5, 300, 694 })
        {
            const float* w = eq.process (1, in.data() + done, len).wet;
            out.insert (out.end(), w, w + len);
            done += (size_t) len;
        }
        ASSERT_EQ (out, expected) << "shape " << shape;
    }
}
