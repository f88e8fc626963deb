#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <CountingAllocator.h>

#include <random>

using namespace qel;

namespace
{
constexpr double sampleRate = 48000.0;

/** A quiet sine (-30 dBFS) with loud bursts (+6 dBFS peak, 20 ms every 250 ms, starting at
    random phases of the host blocks). */
template <typename T>
juce::AudioBuffer<T> quietSineWithBursts (int channels, int samples)
{
    juce::AudioBuffer<T> b (channels, samples);
    const double quiet = std::pow (10.0, -30.0 / 20.0), loud = 2.0;
    const int period = (int) (0.25 * sampleRate), burst = (int) (0.02 * sampleRate);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
        {
            const int k = (i + 37 * ch) % period;
            const double a = (k >= period / 2 && k < period / 2 + burst) ? loud : quiet;
            b.setSample (ch, i, (T) (a * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / sampleRate + ch)));
        }
    return b;
}

/** Runs the signal through the engine in host blocks of random length; returns the output. */
template <typename T>
juce::AudioBuffer<T> run (Loudness& e, const juce::AudioBuffer<T>& in, int maxBlock, unsigned seed)
{
    const int channels = in.getNumChannels();
    juce::AudioBuffer<T> out (channels, in.getNumSamples());
    juce::AudioBuffer<T> block (channels, maxBlock);
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> len (1, maxBlock);
    int pos = 0;
    while (pos < in.getNumSamples())
    {
        const int n = std::min (len (rng), in.getNumSamples() - pos);
        block.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, in, ch, pos, n);
        e.processBlock (block, block, block, pos, false);
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, pos, block, ch, 0, n);
        pos += n;
    }
    return out;
}

template <typename T>
double peakOf (const juce::AudioBuffer<T>& b)
{
    double m = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            m = std::max (m, std::abs ((double) b.getSample (ch, i)));
    return m;
}

struct Case
{
    int limiterMode;     // 1 true peak, 2 peak
    float lookaheadMs;   // limiter look-ahead
    int maxHostBlock;
};

template <typename T>
void checkBurstsStayUnderCeiling (const Case& c)
{
    SCOPED_TRACE (testing::Message() << "mode " << c.limiterMode << ", look-ahead " << c.lookaheadMs
                                     << " ms, host blocks up to " << c.maxHostBlock);
    Loudness e;
    e.setInt (26, c.limiterMode);
    e.setFloat (9, c.lookaheadMs);
    e.prepare (sampleRate, 4096, 2, 2);

    const auto in = quietSineWithBursts<T> (2, (int) (3.0 * sampleRate));
    const auto out = run (e, in, c.maxHostBlock, 11u + (unsigned) c.maxHostBlock);

    const double ceiling = std::pow (10.0, (double) e.getFloat (11) / 20.0);
    const double tolerance = std::pow (10.0, 0.001 / 20.0);   // 0.001 dB
    const double peak = peakOf (out);
    EXPECT_LE (peak, ceiling * tolerance) << "output peak " << juce::Decibels::gainToDecibels (peak) << " dBFS";
    // The bursts still come through, limited rather than muted.
    EXPECT_GT (peak, ceiling * 0.5);
    EXPECT_LT (e.getPublishedLimiterCeiling(), 0.0f);
}

const Case cases[] {
    { 2, 3.0f, 512 },     // default look-ahead, sample peak
    { 1, 3.0f, 512 },     // true peak
    { 2, 0.0f, 64 },      // no look-ahead: the immediate reduction alone
    { 2, 40.0f, 4096 },   // the longest look-ahead, large host blocks
    { 1, 10.0f, 1 },      // single-sample host blocks
};
} // namespace

TEST (Limiter, BurstsStayUnderTheCeilingFloat)
{
    for (const auto& c : cases)
        checkBurstsStayUnderCeiling<float> (c);
}

TEST (Limiter, BurstsStayUnderTheCeilingDouble)
{
    for (const auto& c : cases)
        checkBurstsStayUnderCeiling<double> (c);
}

TEST (Limiter, LookaheadBeyondTheBudgetStillHoldsTheCeiling)
{
    // A budget of 64 samples (1.3 ms) with a 40 ms limiter look-ahead: the limiter never reads
    // rows that the pipeline does not hold yet.
    Loudness e;
    e.setInt (26, 2);
    e.setFloat (9, 40.0f);
    e.setInt (1, 0);
    e.setFloat (4, 64.0f);
    e.prepare (sampleRate, 1024, 2, 2);
    const auto in = quietSineWithBursts<float> (2, (int) sampleRate);
    const auto out = run (e, in, 700, 5);
    EXPECT_LE (peakOf (out), std::pow (10.0, (double) e.getFloat (11) / 20.0) * std::pow (10.0, 0.001 / 20.0));
}

TEST (Limiter, DisabledPublishesNoCeiling)
{
    Loudness e;
    e.prepare (sampleRate, 512, 2, 2);
    const auto in = quietSineWithBursts<float> (2, 48000);
    run (e, in, 512, 3);
    EXPECT_TRUE (std::isinf (e.getPublishedLimiterCeiling()) && e.getPublishedLimiterCeiling() < 0.0f);
}

TEST (Limiter, ThresholdLinkMovesTheCeiling)
{
    Loudness e;
    e.setBool (63, true);
    e.setFloat (10, -6.0f);
    e.prepare (sampleRate, 512, 2, 2);
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    e.processBlock (b, b, b, 0, false);
    EXPECT_EQ (e.getFloat (11), -6.0f);
}

TEST (Limiter, SteadyStateAllocatesNothing)
{
    Loudness e;
    e.setInt (26, 1);
    e.prepare (sampleRate, 1024, 2, 2);
    auto in = quietSineWithBursts<float> (2, 1024 * 40);
    auto dIn = quietSineWithBursts<double> (2, 1024 * 40);
    for (int i = 0; i < 10; ++i)
    {
        juce::AudioBuffer<float> v (in.getArrayOfWritePointers(), 2, i * 1024, 1024);
        e.processBlock (v, v, v, i * 1024, false);
        juce::AudioBuffer<double> dv (dIn.getArrayOfWritePointers(), 2, i * 1024, 1024);
        e.processBlock (dv, dv, dv, i * 1024, false);
    }

    testsupport::CountAllocations counter;
    for (int i = 10; i < 40; ++i)
    {
        juce::AudioBuffer<float> v (in.getArrayOfWritePointers(), 2, i * 1024, 1024);
        e.processBlock (v, v, v, i * 1024, false);
        juce::AudioBuffer<double> dv (dIn.getArrayOfWritePointers(), 2, i * 1024, 1024);
        e.processBlock (dv, dv, dv, i * 1024, false);
    }
    EXPECT_EQ (counter.count(), 0);
}

TEST (Limiter, RampReachesARequiredReductionWhateverTheBallistics)
{
    // The limiter asks for at least 6 dB less gain by the end of a 64-sample block; the target
    // lies below that, but a slow attack alone would barely move.
    LoudnessBallistics b;
    b.ballisticsType = 0;
    b.rateMode = 0;
    b.attack = 48000.0f;
    b.release = 48000.0f;
    b.attackHold = 0;
    b.releaseHold = 0;
    b.sampleRate = 48000.0f;

    struct RampCase { float target; float slopeLimit; float expectedEnd; };
    const RampCase rampCases[] {
        { -10.0f, -6.0f / 64.0f, -6.0f },   // slow attack towards a deeper target: the limit sets the pace
        { -1.0f, -6.0f / 64.0f, -6.0f },    // a target only a little lower is pulled down to the limit
        { 3.0f, 0.0f, 0.0f },               // no rise while the limit is 0
    };
    for (const auto& c : rampCases)
    {
        SCOPED_TRACE (testing::Message() << "target " << c.target << ", limit " << c.slopeLimit);
        std::vector<float> in (64, 0.5f), out (64);
        LoudnessRampState state;
        float current = 0.0f, target = c.target;
        applyLoudnessGain<float> (state, in.data(), out.data(), 64, current, target, c.slopeLimit, 0.0, b);
        EXPECT_LE (current, c.expectedEnd + 0.001f);
        for (float y : out)
            EXPECT_LE (y, 0.5f * 1.0001f);
    }
}
