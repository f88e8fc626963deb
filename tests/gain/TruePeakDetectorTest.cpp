// The limiter's true-peak detector: tones of known crest, the reported delay, both sample types.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <CountingAllocator.h>

using qel::LoudnessTruePeakDetector;

namespace
{
/** The detector's largest report over a tone of the given frequency (fraction of the sample
    rate), amplitude 0.5 and phase, once its history is full. */
template <typename T>
double tonePeak (double frequency, double phase, int block)
{
    LoudnessTruePeakDetector d;
    d.prepare (1);
    std::vector<T> x ((size_t) block);
    double peak = 0.0;
    for (int b = 0; b < 16384 / block + 1; ++b)
    {
        for (int i = 0; i < block; ++i)
            x[(size_t) i] = (T) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (b * block + i) + phase));
        const float p = d.process (0, x.data(), block);
        if (b * block > 8192)   // past the onset, whose spread reaches the margin
            peak = std::max (peak, (double) p);
    }
    return 20.0 * std::log10 (peak / 0.5);
}
} // namespace

TEST (TruePeakDetector, FindsTheCrestOfTonesBetweenTheSamples)
{
    // Up to 0.4 of the sample rate (and at a quarter of it with the samples at ±45°, 3 dB below
    // the crest) the detector reads the crest within 0.02 dB, never below it by more than 0.01 dB.
    struct Case { double frequency, phase; int block; };
    const Case cases[] {
        { 1000.0 / 48000.0, 0.3, 48 },
        { 0.1, 1.1, 64 },
        { 0.25, juce::MathConstants<double>::pi / 4, 48 },
        { 0.3, 2.0, 37 },
        { 0.4, 0.7, 128 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "f = " << c.frequency << " fs, block " << c.block);
        for (double dB : { tonePeak<float> (c.frequency, c.phase, c.block), tonePeak<double> (c.frequency, c.phase, c.block) })
        {
            EXPECT_GE (dB, -0.01);
            EXPECT_LE (dB, 0.02);
        }
    }
}

TEST (TruePeakDetector, ReportsAnInstantDelaySamplesLaterAndIgnoresNonFiniteSamples)
{
    // Two equal samples in a row reconstruct to 2.1 dB above them, halfway between; the block
    // that completes that instant reports it, none before it comes near.
    const int block = 32, at = 1000;
    LoudnessTruePeakDetector d;
    d.prepare (2);
    std::vector<float> x ((size_t) block);
    int reportedIn = -1;
    for (int b = 0; b * block < at + 4 * LoudnessTruePeakDetector::delay; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const int n = b * block + i;
            x[(size_t) i] = n == at || n == at + 1 ? 0.5f : (n == 300 ? std::numeric_limits<float>::quiet_NaN() : 0.0f);
        }
        const float p = d.process (1, x.data(), block);
        ASSERT_TRUE (std::isfinite (p));
        if (p > 0.5f && reportedIn < 0)
        {
            reportedIn = b;
            EXPECT_NEAR (20.0 * std::log10 (p / 0.5), 2.1, 0.3);
        }
    }
    EXPECT_EQ (reportedIn, (at + LoudnessTruePeakDetector::delay) / block);
}

TEST (TruePeakDetector, AllocatesNothingWhileProcessing)
{
    LoudnessTruePeakDetector d;
    d.prepare (2);
    std::vector<double> x (4096, 0.25);
    testsupport::CountAllocations counter;
    for (int ch = 0; ch < 2; ++ch)
        d.process (ch, x.data(), 4096);
    d.process (0, static_cast<const float*> (nullptr), 512);
    d.reset();
    EXPECT_EQ (counter.count(), 0);
}

TEST (TruePeakDetector, TheLimitersWindowCoversEachBlocksAudio)
{
    // Row j of the limiter's peaks holds the instants [jB − delay, (j + 1)B − delay); the window
    // the scan reads for block k must hold every instant of [kB − margin, (k + 1)B + margin).
    using qel::LoudnessLimiterPeakRing;
    const int d = LoudnessTruePeakDetector::delay, margin = LoudnessLimiterPeakRing::margin;
    for (int bs = 1; bs <= 4096; bs += (bs < 128 ? 1 : 61))
    {
        const int k = 1000;
        const int first = k + LoudnessLimiterPeakRing::rowShift (bs);
        const int last = first + LoudnessLimiterPeakRing::windowRows (bs) - 1;
        const long long from = (long long) first * bs - d, to = (long long) (last + 1) * bs - d;
        EXPECT_LE (from, (long long) k * bs - margin) << "block size " << bs;
        EXPECT_GE (to, (long long) (k + 1) * bs + margin) << "block size " << bs;
        EXPECT_LE (LoudnessLimiterPeakRing::windowRows (bs), 2 + (2 * margin + bs - 1) / bs + 1) << "block size " << bs;
    }
}
