// Non-finite samples in a meter's input are measured as silence: no reading stays poisoned, and
// a detector equaliser whose state overflows starts afresh.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qel::LoudnessMeter;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

struct MeterCase
{
    const char* name;
    float value;
    int burst;
    bool equaliser;
    bool doublePrecision;
};

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

const MeterCase meterCases[] {
    { "NaN", nan, 1, false, false },
    { "+inf burst", inf, 100, false, false },
    { "-inf", -inf, 1, false, true },
    { "NaN burst, equaliser", nan, 100, true, false },
    { "+inf, equaliser", inf, 1, true, true },
};

void feedBlock (LoudnessMeter& m, const std::vector<float>& x, bool doublePrecision)
{
    if (! doublePrecision)
    {
        for (int ch = 0; ch < m.getNumChannels(); ++ch)
            m.processChannel (ch, x.data(), (int) x.size());
        return;
    }
    std::vector<double> d (x.begin(), x.end());
    for (int ch = 0; ch < m.getNumChannels(); ++ch)
        m.processChannel (ch, d.data(), (int) d.size());
}
} // namespace

TEST (NonFiniteInput, MeterReadingsRecoverAsIfTheSamplesWereSilent)
{
    // Two stereo meters hear the same 1 kHz tone, one with a burst of non-finite samples, the
    // other with silence in their place: every reading of every type stays finite and equal.
    for (const auto& c : meterCases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeter spoiled, clean;
        for (auto* m : { &spoiled, &clean })
        {
            m->prepare (2, rate, 12, block, true);
            if (c.equaliser)
            {
                qel::LoudnessDetectorEQSettings s;
                s.highPassEnabled = s.midBandEnabled = s.lowPassEnabled = true;
                s.highPassFreq = 200.0f;
                s.midBandGain = 6.0f;
                s.lowPassFreq = 8000.0f;
                s.trim = 3.0f;
                m->detectorEQ.setParameters (s);
            }
        }

        const int blocks = (int) (5.0 * rate) / block, eventBlock = 100;
        bool equal = true, finite = true;
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<float> x ((size_t) block);
            for (int i = 0; i < block; ++i)
                x[(size_t) i] = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (b * block + i) / rate);
            auto silenced = x;
            if (b == eventBlock)
                for (int i = 17; i < 17 + c.burst; ++i)
                {
                    x[(size_t) i] = c.value;
                    silenced[(size_t) i] = 0.0f;
                }
            feedBlock (spoiled, x, c.doublePrecision);
            feedBlock (clean, silenced, c.doublePrecision);

            for (int type = 0; type < 12; ++type)
            {
                const int ch = type == 10 || type < 5 ? 1 : 0;
                const float a = spoiled.getMeasurement (ch, type, false), e = clean.getMeasurement (ch, type, false);
                finite = finite && (b < 50 || std::isfinite (a));   // integrated: after the first gating block
                equal = equal && a == e;
            }
        }
        EXPECT_TRUE (finite);
        EXPECT_TRUE (equal);
    }
}

TEST (NonFiniteInput, AnEqualiserWhoseStateOverflowsStartsAfresh)
{
    // A full-scale float raised by 24 dB of trim and a 12 dB bell overflows single precision:
    // the block comes out finite, and the next block is filtered from a cleared state.
    qel::LoudnessDetectorEQSettings s;
    s.midBandEnabled = true;
    s.midBandGain = 12.0f;
    s.highPassEnabled = true;
    s.trim = 24.0f;

    qel::LoudnessDetectorEQ overflowing, fresh;
    for (auto* eq : { &overflowing, &fresh })
    {
        eq->prepare (1, rate, 64);
        eq->setParameters (s);
    }

    std::vector<float> huge (64, std::numeric_limits<float>::max());
    for (size_t i = 1; i < huge.size(); i += 2)
        huge[i] = -huge[i];
    const auto [dry, wet] = overflowing.process (0, huge.data(), 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (wet[i]) && std::isfinite (dry[i])) << "sample " << i;

    std::vector<float> tone (64);
    for (int i = 0; i < 64; ++i)
        tone[(size_t) i] = 0.5f * (float) std::sin (0.3 * i);
    const auto after = overflowing.process (0, tone.data(), 64);
    std::vector<float> afterWet (after.wet, after.wet + 64);
    const auto reference = fresh.process (0, tone.data(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (afterWet[(size_t) i], reference.wet[i]) << "sample " << i;
}
