#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <EngineParamByName.h>

#include <cmath>
#include <limits>

using namespace qel;

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 480;

void set (Loudness& e, const char* identifier, double value) { testsupport::setParamByName (e, identifier, value); }

/** Downward compression of the momentary loudness at −30 LUFS, ratio 4, no knee: a 1 kHz tone
    of amplitude 0.316 (about −10 LUFS) settles at about −15 dB of gain. */
void compress (Loudness& e)
{
    set (e, "loudnessTypeV2", 0);
    set (e, "dynamicsType", 1);
    set (e, "thresholdLUFS", -30.0);
    set (e, "ratioCompress", 4.0);
    set (e, "knee", 0.0);
}

/** Feeds one host block of a 1 kHz cosine, starting at stream sample `position`; `edit` may
    change samples of the block before it is processed. Returns the processed block. */
template <typename T, typename Edit>
juce::AudioBuffer<T> feed (Loudness& e, juce::int64 position, int channels, double amplitude, Edit&& edit)
{
    juce::AudioBuffer<T> block (channels, hostBlock);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < hostBlock; ++i)
            block.setSample (ch, i, (T) (amplitude * std::cos (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                * (double) (position + i) / rate)));
    edit (block, position);
    e.processBlock (block, block, block, position, false);
    return block;
}

template <typename T>
bool allFiniteIn (const juce::AudioBuffer<T>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite ((double) b.getSample (ch, i)))
                return false;
    return true;
}

//==============================================================================
struct NonFiniteCase
{
    const char* name;
    double value;
    int burst;          // samples in a row
    bool detectorEQ;
};

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

const NonFiniteCase nonFiniteCases[] {
    { "NaN", nan, 1, false },
    { "+inf", inf, 1, false },
    { "-inf", -inf, 1, false },
    { "NaN burst", nan, 100, false },
    { "+inf burst", inf, 100, false },
    { "-inf burst", -inf, 100, false },
    { "NaN, detector EQ", nan, 1, true },
    { "+inf burst, detector EQ", inf, 100, true },
    { "-inf, detector EQ", -inf, 1, true },
};

template <typename T>
void checkRecoveryFromNonFiniteInput (const NonFiniteCase& c)
{
    SCOPED_TRACE (testing::Message() << c.name << (std::is_same_v<T, float> ? ", float" : ", double"));

    Loudness e;
    compress (e);
    if (c.detectorEQ)
    {
        set (e, "detectorEQHighPassEnabled", 1);
        set (e, "detectorEQHighPassFreq", 200.0);
        set (e, "detectorEQMidBandEnabled", 1);
        set (e, "detectorEQMidBandGain", 6.0);
        set (e, "detectorEQLowPassEnabled", 1);
        set (e, "detectorEQLowPassFreq", 8000.0);
    }
    e.prepare (rate, hostBlock, 2, 2);

    const int settleBlocks = (int) (6.0 * rate) / hostBlock;
    const juce::int64 eventAt = (juce::int64) settleBlocks * hostBlock + 123;
    // The longest measurement window (short term, 3 s) plus the attack time (50 ms), plus the
    // engine's latency: by then the gain must be back where it was.
    const juce::int64 recoveredBy = eventAt + (juce::int64) (3.05 * rate) + e.getLatency();
    const juce::int64 end = recoveredBy + (juce::int64) (1.0 * rate);

    const auto inject = [&] (juce::AudioBuffer<T>& block, juce::int64 position)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (position + i >= eventAt && position + i < eventAt + c.burst)
                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    block.setSample (ch, i, (T) c.value);
    };

    float before = 0.0f;
    bool finiteOutput = true;
    double largestDeviation = 0.0;
    for (juce::int64 pos = 0; pos < end; pos += hostBlock)
    {
        const auto out = feed<T> (e, pos, 2, 0.316, inject);
        finiteOutput = finiteOutput && allFiniteIn (out);
        if (pos + hostBlock <= eventAt)
            before = e.getLatestGain();
        else if (pos >= recoveredBy)
            largestDeviation = std::max (largestDeviation, (double) std::abs (e.getLatestGain() - before));
    }

    EXPECT_LT (before, -10.0f) << "the tone is compressed before the event";
    EXPECT_TRUE (finiteOutput);
    EXPECT_LE (largestDeviation, 0.1) << "gain before " << before << " dB, after " << e.getLatestGain() << " dB";
}

//==============================================================================
/** A setting that changes between two host blocks. */
struct ChangeCase
{
    const char* name;
    const char* identifier;
    double from, to;
    bool compressed;            // the dynamics compress the tone by about 15 dB
    double outputGainDb;        // held all along
    double amplitude;           // of the input tone
    double largestLevelChange;  // the largest change of the output's linear level that the change causes
};

// The output's gain around the change: before and after in linear terms (for the expected
// sample-to-sample bound). Compression of about −15 dB is a factor of about 0.178.
const ChangeCase changeCases[] {
    { "output gain 0 to -20 dB", "outputGainV2", 0.0, -20.0, false, 0.0, 0.5, 0.9 },
    { "output gain -20 to 0 dB", "outputGainV2", -20.0, 0.0, false, 0.0, 0.5, 0.9 },
    { "input gain 0 to -20 dB", "inputGainV2", 0.0, -20.0, false, 0.0, 0.5, 0.9 },
    { "dry/wet 100 to 0 %", "dryWet", 100.0, 0.0, true, 0.0, 0.316, 0.83 },
    { "bypass on, output gain -20 dB", "bypass", 0.0, 1.0, false, -20.0, 0.5, 0.9 },
    { "bypass off, output gain -20 dB", "bypass", 1.0, 0.0, false, -20.0, 0.5, 0.9 },
};

template <typename T>
void checkChangeFadesOverOneEngineBlock (const ChangeCase& c)
{
    SCOPED_TRACE (testing::Message() << c.name << (std::is_same_v<T, float> ? ", float" : ", double"));

    // The engine whose setting changes, and one that has the final setting all along.
    Loudness e, settled;
    for (auto* engine : { &e, &settled })
    {
        if (c.compressed)
            compress (*engine);
        set (*engine, "outputGainV2", c.outputGainDb);
        engine->prepare (rate, hostBlock, 1, 1);
    }
    set (e, c.identifier, c.from);
    set (settled, c.identifier, c.to);
    const int bs = e.getBlocksize();

    const int changeBlock = (int) (4.0 * rate) / hostBlock;
    const int steadyFrom = changeBlock + e.getLatency() / hostBlock + 2;
    double largestStep = 0.0, previous = 0.0;
    bool havePrevious = false, steadyAlike = true;
    const auto none = [] (juce::AudioBuffer<T>&, juce::int64) {};
    for (int b = 0; b < steadyFrom + 10; ++b)
    {
        if (b == changeBlock)
            set (e, c.identifier, c.to);
        const auto out = feed<T> (e, (juce::int64) b * hostBlock, 1, c.amplitude, none);
        const auto reference = feed<T> (settled, (juce::int64) b * hostBlock, 1, c.amplitude, none);
        for (int i = 0; i < hostBlock; ++i)
        {
            const double y = (double) out.getSample (0, i);
            if (havePrevious && b >= changeBlock)
                largestStep = std::max (largestStep, std::abs (y - previous));
            previous = y;
            havePrevious = true;
            if (b >= steadyFrom)
                steadyAlike = steadyAlike && out.getSample (0, i) == reference.getSample (0, i);
        }
    }
    // Once the fade is over the output is exactly what the final setting gives.
    EXPECT_TRUE (steadyAlike);

    // A ramp over one engine block moves the level by at most largestLevelChange / bs per
    // sample; the tone itself moves by at most its amplitude × 2 sin(π f / fs) per sample.
    const double toneStep = c.amplitude * 2.0 * std::sin (juce::MathConstants<double>::pi * 1000.0 / rate);
    const double rampBound = toneStep + c.amplitude * c.largestLevelChange / bs;
    EXPECT_LE (largestStep, rampBound * 1.02) << "a step of the level gives about "
                                              << c.amplitude * c.largestLevelChange;
}
} // namespace

//==============================================================================
TEST (SignalPath, NonFiniteInputIsMeasuredAsSilenceAndNeverReachesTheOutput)
{
    for (const auto& c : nonFiniteCases)
    {
        checkRecoveryFromNonFiniteInput<float> (c);
        checkRecoveryFromNonFiniteInput<double> (c);
    }
}

TEST (SignalPath, GainMixAndBypassChangesFadeOverOneEngineBlock)
{
    for (const auto& c : changeCases)
    {
        checkChangeFadesOverOneEngineBlock<float> (c);
        checkChangeFadesOverOneEngineBlock<double> (c);
    }
}
